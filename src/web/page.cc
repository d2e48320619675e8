/*
 * Builds the frame every page shares and rewrites it afterwards. pageAnswer wraps a title and the
 * main HTML in a fixed head that links /style.css and /form.js, optional navigation, and a
 * focusable main part. Text passes through appendHtml, which copies quiet ASCII as it is and
 * otherwise escapes it. setPageBase, standingAlone and addNavigation then edit the finished body
 * by finding exact strings written here, such as kPageStart, the skip link, "<nav " and the link
 * and script tags, so these literals must stay in step with those searches. stylesheetAnswer and
 * scriptAnswer serve the two linked files.
 */
#include "web/page.h"

#include <algorithm>

#include "base/text.h"
#include "web/typing_rules.h"

namespace census {
namespace {

// The skip link's href="#main" and the "<nav " opening are found and rewritten by addNavigation
// and setPageBase, so both must keep this exact form; the other links are relative and resolve
// against the page's base.
constexpr std::string_view kNavigation =
    "<a class=\"skip\" href=\"#main\">Skip to the content</a>\n"
    "<nav aria-label=\"census\"><a href=\"./\">Files</a> <a href=\"lists/1\">List 1</a> <a "
    "href=\"lists/2\">List 2</a> "
    "<a href=\"lists/3\">List 3</a> <a href=\"facility\">Facility</a> <a href=\"grid\">Census "
    "grid</a> <a href=\"check\">Check</a> <a href=\"report\">Report</a> <a "
    "href=\"import\">Import</a> <a href=\"history\">History</a> <a "
    "href=\"dhis2\">DHIS2</a></nav>\n";

// Served at /style.css and inlined by standingAlone. Below 40em, rows of tables of class figures
// and stack become blocks, and their data-label attributes are drawn as labels by ::before.
constexpr std::string_view kStylesheet =
    R"(body{font:16px/1.45 system-ui,sans-serif;margin:0;color:#1b1b1b;background:#fafaf7}
nav{background:#0b5d3b;padding:.5em 1em}nav a{color:#fff;margin-right:1em;text-decoration:none}
nav a:hover,nav a:focus{text-decoration:underline}
main{padding:1em 1.5em;max-width:70em}h1{font-size:1.5em;margin:.3em 0 .6em}
table{border-collapse:collapse;margin:.5em 0 1em}th,td{padding:.25em .6em;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
input[type=text]{font:inherit;width:8em;padding:.15em .3em;border:1px solid #888;border-radius:3px}
input.word{width:14em}input[aria-invalid=true]{border:2px solid #b00020;background:#fff0f0}
.error{color:#b00020;display:block;font-size:.85em}.warning{color:#8a5300}
.notice{background:#e6f4ea;border-left:4px solid #0b5d3b;padding:.5em 1em}
.problem{background:#fdecea;border-left:4px solid #b00020;padding:.5em 1em}
button{font:inherit;padding:.35em 1.2em;background:#0b5d3b;color:#fff;border:0;border-radius:3px;cursor:pointer}
code{font-family:ui-monospace,monospace;white-space:nowrap}.grid td{font-size:.85em}.grid th{font-size:.8em}
tr:target,:target{outline:3px solid #f0b400}
.skip{position:absolute;left:-999em}.skip:focus{left:1em;top:.4em;background:#fff;color:#0b5d3b;padding:.3em .6em}
.summary:focus{outline:3px solid #f0b400}.summary ul{margin:.3em 0 0}.summary a{color:#b00020}
.keep{display:block;font-size:.85em}.scroll{overflow-x:auto;max-width:100%}
@media (max-width:40em){main{padding:.8em}nav{padding:.4em .8em}nav a{display:inline-block;margin:.2em .9em .2em 0}
table.figures thead{display:none}table.figures tr{display:block;border-bottom:1px solid #bbb;padding:.4em 0}
table.figures th,table.figures td{display:block;border:0;padding:.1em 0}
table.figures td.n{display:inline-block;width:49%;text-align:left;vertical-align:top}
table.figures td.n::before{content:attr(data-label);display:block;font-size:.8em;color:#444}
input[type=text],input.word{width:100%;box-sizing:border-box}
table.stack tr{display:block;border-bottom:1px solid #bbb;padding:.3em 0}table.stack th,table.stack td{display:block;border:0;padding:.1em 0}
table.stack thead{display:none}table.stack td[data-label]::before{content:attr(data-label) ": ";color:#444;font-size:.85em}
code{white-space:normal;overflow-wrap:anywhere}code.cmd{white-space:nowrap}}
)";

// How every page begins; its <base> goes right after.
constexpr std::string_view kPageStart = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n";

// Sets only the content type and body; status and headers stay as HttpAnswer gives them.
HttpAnswer fixedAnswer(std::string_view type, std::string_view body) {
  HttpAnswer answer;
  answer.content_type = type;
  answer.body = body;
  return answer;
}

}  // namespace

void appendHtml(std::string& out, std::string_view text) {
  // Plain means every byte is ASCII and none is one of the five characters needing entities: "List
  // 1" is appended as it is, while "a<b" or any byte of 0x80 or above takes the slow path.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' &&
           c != '\'';
  });
  if (plain) {
    out += text;
    return;
  }
  // The whole text, not only the offending bytes, is converted by utf8FromBytes before escaping.
  appendMarkupEscaped(out, utf8FromBytes(text));
}

std::string html(std::string_view text) {
  std::string escaped;
  appendHtml(escaped, text);
  return escaped;
}

// visibleText runs first, so whatever it substitutes is escaped by html as well.
std::string fileHtml(std::string_view text) { return html(visibleText(text)); }

void addNavigation(HttpAnswer& document, std::string_view own) {
  static constexpr std::string_view kStyle =
      "<style>.skip{position:absolute;left:-999em}.skip:focus{left:1em;top:.4em;background:#fff;"
      "color:#0b5d3b;padding:.3em .6em}nav.site{background:#0b5d3b;padding:.5em 1em;margin:0 0 "
      "1rem}nav.site a{color:#fff;margin-right:1em;display:inline-block;text-decoration:none}"
      "nav.site a:hover,nav.site a:focus{text-decoration:underline}</style>\n";
  std::string& body = document.body;
  // Both markers must be present or the document is left untouched.
  const std::size_t head_end = body.find("</head>\n");
  const std::size_t body_start = body.find("<body>\n");
  if (head_end == std::string::npos || body_start == std::string::npos) return;
  std::string navigation(kNavigation);
  // 12 is the length of href="#main"; the own address is put before the hash, e.g. "report" gives
  // href="report#main", so the skip link still targets this document once a base is set.
  navigation.replace(navigation.find("href=\"#main\""), 12, "href=\"" + html(own) + "#main\"");
  // The class site scopes the inline style below, so it does not restyle any nav the document has
  // of its own.
  navigation.replace(navigation.find("<nav "), 5, "<nav class=\"site\" ");
  // 7 is the length of "<body>\n". The body insert comes first because head_end lies before
  // body_start: inserting the style first would shift body_start.
  body.insert(body_start + 7, navigation);
  body.insert(head_end, kStyle);
}

HttpAnswer notFound() {
  return pageAnswer(404, "No such page",
                    "<p>There is no such page. <a href=\"./\">The files</a> lead to every "
                    "page.</p>\n");
}

HttpAnswer seeOther(std::string location) {
  HttpAnswer answer;
  answer.status = 303;
  answer.headers.emplace_back("Location", std::move(location));
  return answer;
}

HttpAnswer busyAnswer(std::string_view title) {
  HttpAnswer answer = pageAnswer(
      503, title,
      "<p class=\"problem\" role=\"alert\">Nothing was saved: another save in this folder "
      "(by the dialogue, an import or another census) is under way. Go back and save again in a "
      "moment.</p>\n");
  // Asks the client to try again after one second.
  answer.headers.emplace_back("Retry-After", "1");
  return answer;
}

HttpAnswer pageAnswer(int status, std::string_view title, const std::string& main_html) {
  // Navigation is on by default.
  return pageAnswer(status, title, main_html, true);
}

HttpAnswer pageAnswer(int status, std::string_view title, const std::string& main_html,
                      bool navigation) {
  HttpAnswer answer;
  answer.status = status;
  // The title is escaped twice, once for <title> and once for <h1>. main has id main and tabindex
  // -1 so the skip link's target can take focus. Without navigation there is no skip link, and
  // setPageBase then only adds the base.
  answer.body = std::string(kPageStart) +
                "<meta charset=\"utf-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                "<title>" +
                html(title) +
                " &ndash; census</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n"
                "<script src=\"/form.js\" defer></script>\n</head>\n<body>\n" +
                (navigation ? std::string(kNavigation) : "") +
                "<main id=\"main\" tabindex=\"-1\">\n<h1>" + html(title) + "</h1>\n" + main_html +
                "</main>\n</body>\n</html>\n";
  return answer;
}

HttpAnswer standingAlone(HttpAnswer page) {
  // Only the first occurrence of each string is replaced; a string that is absent leaves the page
  // as it was.
  const auto replace = [&body = page.body](std::string_view what, std::string_view with) {
    const std::size_t at = body.find(what);
    if (at != std::string::npos) body.replace(at, what.size(), with);
  };
  replace("<link rel=\"stylesheet\" href=\"/style.css\">\n",
          "<style>" + std::string(kStylesheet) + "</style>\n");
  replace("<script src=\"/form.js\" defer></script>\n", "");
  return page;
}

void setPageBase(HttpAnswer& answer, std::string_view base, std::string_view own) {
  if (!answer.body.starts_with(kPageStart)) return;
  // A page that already has a base is left alone, so a second call changes nothing.
  if (std::string_view(answer.body).substr(kPageStart.size()).starts_with("<base ")) return;
  // The skip link ("#main") would lead to the base: it names the page. It
  // stands in the frame, before the page's own part.
  constexpr std::string_view kSkip = "<a class=\"skip\" href=\"#main\">";
  const std::size_t skip = std::string_view(answer.body).substr(0, 2048).find(kSkip);
  std::string based;
  // Reserves room for the inserted base and address, so the rebuild seldom reallocates.
  based.reserve(answer.body.size() + base.size() + own.size() + 32);
  based.append(answer.body, 0, kPageStart.size());
  based.append("<base href=\"").append(html(base)).append("\">\n");
  // With no skip link or no own address, the base is the only change.
  if (skip == std::string::npos || own.empty()) {
    based.append(answer.body, kPageStart.size());
  } else {
    // The offset of '#': kSkip is 29 characters and "#main\">" is 7, so hash is skip + 22. With
    // own "lists/1" the link becomes href="lists/1#main".
    const std::size_t hash = skip + kSkip.size() - std::string_view("#main\">").size();
    based.append(answer.body, kPageStart.size(), hash - kPageStart.size());
    based.append(html(own));
    // The rest of the body, from the hash on, follows the inserted address unchanged.
    based.append(answer.body, hash);
  }
  answer.body = std::move(based);
}

HttpAnswer stylesheetAnswer() { return fixedAnswer("text/css; charset=utf-8", kStylesheet); }

HttpAnswer scriptAnswer() { return fixedAnswer("text/javascript; charset=utf-8", typingScript()); }

}  // namespace census

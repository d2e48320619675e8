// The frame of every page of the site: one stylesheet and one small script
// of its own, the same navigation, and text escaped for HTML.
#pragma once

#include <string>
#include <string_view>

#include "web/http_message.h"

namespace census {

// Text of the program's own or typed by the operator, for HTML: & < > " '
// as entities, and bytes that are not UTF-8 read as Windows-1252.
std::string html(std::string_view text);

// The same, appended to out.
void appendHtml(std::string& out, std::string_view text);

// Text from a data file, for HTML: as html(), with control characters and
// bidirectional controls shown as escapes.
std::string fileHtml(std::string_view text);

// An answer holding a whole page: its title (also the first heading) and
// the HTML of its main part.
// Its links are relative: the site sets their base; its style sheet and
// script are the host's, /style.css and /form.js, which hold no secret.
// Without navigation, for a refusal outside the pages: a skip link and the
// navigation would lead nowhere.
HttpAnswer pageAnswer(int status, std::string_view title, const std::string& main_html);
HttpAnswer pageAnswer(int status, std::string_view title, const std::string& main_html,
                      bool navigation);

// A page pageAnswer made, standing alone: its style within it, no
// script. For an answer whose every request the server refuses, the style
// sheet's too; it needs a policy that lets inline style in.
HttpAnswer standingAlone(HttpAnswer page);

// Puts a <base href="base"> into a page pageAnswer made, so that its
// relative links lead under base, and its skip link names the page: own,
// its address below base ("lists/1"). A page's own links to places on it
// name it too ("lists/1#s1-male"). Any other answer, and a page with a
// base already, is left as it is.
void setPageBase(HttpAnswer& answer, std::string_view base, std::string_view own = "");

// Puts the pages' skip link and navigation, and their style, into a
// document with a style sheet of its own (the report); own is its address
// below the pages' root ("report").
void addNavigation(HttpAnswer& document, std::string_view own);

// The one page for an address the site has no page at: 404.
HttpAnswer notFound();

// 303 to location (below the site's root where it starts with "/"): the
// way from a POST to the page of its result, so a reload repeats nothing.
HttpAnswer seeOther(std::string location);

// The answer to a save that found another save in the folder under way:
// 503, with Retry-After, and nothing saved. The server never waits for it.
HttpAnswer busyAnswer(std::string_view title);

// The stylesheet and the script every page links to, at /style.css and
// /form.js.
HttpAnswer stylesheetAnswer();
HttpAnswer scriptAnswer();

}  // namespace census

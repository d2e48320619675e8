#include "web/typing_rules.h"

#include <array>
#include <cstdio>

#include "base/line_fields.h"
#include "base/text.h"

namespace census {
namespace {

// The characters that look like nothing or like a blank, as ranges of code
// points: the one table both checks are made from.
struct CodeRange {
  char32_t first;
  char32_t last;
};
constexpr std::array<CodeRange, 12> kInvisibles = {{
    {0x0000, 0x0020},  // the controls and the blank
    {0x007F, 0x00A0},  // DEL, the C1 controls, NEL and the no-break space
    {0x00AD, 0x00AD},  // the soft hyphen
    {0x1680, 0x1680},  // the Ogham space mark
    {0x180E, 0x180E},  // the Mongolian vowel separator
    {0x2000, 0x200F},  // the spaces of typography, zero-width ones, direction marks
    {0x2028, 0x202F},  // line and paragraph separators, embeddings, narrow no-break space
    {0x205F, 0x2064},  // the medium mathematical space, word joiner, invisible operators
    {0x2066, 0x206F},  // isolates and deprecated format characters
    {0x3000, 0x3000},  // the ideographic space
    {0xFEFF, 0xFEFF},  // the byte order mark, zero-width no-break space
    {0xFFF9, 0xFFFB},  // interlinear annotation characters
}};

// What a figure may have around it, let go: blank and tab.
constexpr std::string_view kBlanksAround = " \t";

bool isInvisible(char32_t code_point) {
  for (const CodeRange& range : kInvisibles) {
    if (code_point >= range.first && code_point <= range.last) return true;
  }
  return false;
}

std::string codeName(char32_t code_point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

// The first invisible character of text, or U+FFFD for a byte that is not
// UTF-8; nullopt where there is neither.
std::optional<char32_t> firstInvisible(std::string_view text) {
  while (!text.empty()) {
    char32_t code_point = 0;
    const std::size_t length = utf8SequenceAt(text, &code_point);
    if (length == 0) return U'\uFFFD';
    if (isInvisible(code_point)) return code_point;
    text.remove_prefix(length);
  }
  return std::nullopt;
}

std::string_view withoutBlanksAround(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(kBlanksAround);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanksAround) - begin + 1);
}

// "\u0000-\u0020\u007f-\u00a0...": the table as a class of a JavaScript
// regular expression.
std::string invisiblesClass() {
  std::string text;
  const auto escape = [&](char32_t code_point) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(code_point));
    text += unit;
  };
  for (const CodeRange& range : kInvisibles) {
    escape(range.first);
    if (range.last == range.first) continue;
    text += '-';
    escape(range.last);
  }
  return text;
}

std::string blanksClass() {
  std::string text;
  for (const char c : kBlanksAround) text += c == '\t' ? "\\t" : std::string(1, c);
  return text;
}

}  // namespace

std::string withInvisiblesNamed(std::string_view text) {
  std::string named;
  while (!text.empty()) {
    char32_t code_point = 0;
    const std::size_t length = utf8SequenceAt(text, &code_point);
    if (length == 0 || (isInvisible(code_point) && code_point != U' ')) {
      named += codeName(length == 0 ? U'\uFFFD' : code_point);
      text.remove_prefix(length == 0 ? 1 : length);
    } else {
      named += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return named;
}

std::optional<std::int32_t> figureValue(std::string_view typed) {
  return parseWholeNumber(withoutBlanksAround(typed));
}

std::string figureProblem(std::string_view typed) {
  const std::string_view word = withoutBlanksAround(typed);
  if (word.empty() || parseWholeNumber(word)) return "";
  const std::size_t digits_from = word.starts_with('+') || word.starts_with('-') ? 1 : 0;
  const bool only_digits = word.size() > digits_from &&
                           word.find_first_not_of("0123456789", digits_from) == std::string::npos;
  return "'" + withInvisiblesNamed(word) + "'" +
         (only_digits ? " lies outside the 32-bit range" : " is not a whole number");
}

std::string answerProblem(std::string_view typed) {
  const std::optional<char32_t> invisible = firstInvisible(typed);
  if (typed.empty() || !invisible) return "";
  return "one word only: the file keeps one word per answer (" + codeName(*invisible) + ")";
}

const std::string& typingScript() {
  static const std::string script = R"('use strict';
var censusTyping = (function () {
  var invisible = /[)" + invisiblesClass() +
                                    R"(]/;
  var blanksAround = /^[)" + blanksClass() +
                                    R"(]+|[)" + blanksClass() + R"(]+$/g;
  function codeName(c) {
    var hex = c.codePointAt(0).toString(16).toUpperCase();
    return 'U+' + '0000'.slice(hex.length) + hex;
  }
  function named(text) {
    var out = '';
    for (var c of text) out += invisible.test(c) && c !== ' ' ? codeName(c) : c;
    return out;
  }
  function figureProblem(text) {
    var word = text.replace(blanksAround, '');
    if (word === '') return '';
    if (/^[+-]?[0-9]+$/.test(word)) {
      var n = Number(word);
      if (n >= -2147483648 && n <= 2147483647) return '';
      return "'" + word + "' lies outside the 32-bit range";
    }
    return "'" + named(word) + "' is not a whole number";
  }
  function answerProblem(text) {
    for (var c of text) {
      if (invisible.test(c)) return 'one word only: the file keeps one word per answer (' + codeName(c) + ')';
    }
    return '';
  }
  function check(input) {
    var kind = input.getAttribute('data-kind');
    var problem = kind === 'figure' ? figureProblem(input.value) : answerProblem(input.value);
    var note = document.getElementById(input.id + '-error');
    input.setAttribute('aria-invalid', problem ? 'true' : 'false');
    if (note) note.textContent = problem;
  }
  // After a refused save, the summary of what to mend has the focus.
  document.addEventListener('DOMContentLoaded', function () {
    var summary = document.getElementById('problems');
    if (summary) summary.focus();
  });
  document.addEventListener('input', function (event) {
    var input = event.target;
    if (input.getAttribute && input.getAttribute('data-kind')) check(input);
  });
  return { figureProblem: figureProblem, answerProblem: answerProblem };
})();
)";
  return script;
}

}  // namespace census

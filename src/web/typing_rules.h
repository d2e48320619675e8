// What a field of a form takes: one rule for the page's check as it is
// typed and for the server's as it saves. The script the pages run is made
// from the same tables as the checks here, so the two cannot disagree.
//
// A figure is a whole number within 32 bits, optionally signed, with
// blanks and tabs around it let go; an answer of the facility record is one
// word. Characters that look like nothing, or like a blank (every Unicode
// space, the controls, the line and paragraph separators, the zero-width
// ones, the byte order mark), are named in messages as "U+00A0", so that
// the operator sees what was typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace census {

// What is wrong with a figure as typed, "" where nothing is (an empty
// field too, which leaves a figure as it was):
//   "'12x' is not a whole number", "'2147483648' lies outside the 32-bit
//   range", "'12U+00A0' is not a whole number".
std::string figureProblem(std::string_view typed);

// The figure typed, blanks and tabs around it let go; nullopt for an empty
// field and for one figureProblem finds wrong.
std::optional<std::int32_t> figureValue(std::string_view typed);

// What is wrong with an answer as typed, "" where nothing is (an empty
// field too): "one word only: the file keeps one word per answer (U+0020)".
std::string answerProblem(std::string_view typed);

// The text with every character that looks like nothing or like a blank,
// but the blank itself, written as "U+XXXX", and bytes that are not UTF-8
// as "U+FFFD".
std::string withInvisiblesNamed(std::string_view text);

// The script of the pages: the same checks as each field is typed.
const std::string& typingScript();

}  // namespace census

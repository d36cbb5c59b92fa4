/*
 * Builds the messages for runs that fail, with the program's name in front. Tokens, file names and
 * the forced scanner name come from outside, so they go through one escape routine that keeps line
 * ends and control bytes out of the message. The system's reason text is inserted as it stands.
 */
#include "diagnostics.h"

#include <string>

namespace runavg {

namespace {

std::string escape(std::string_view text, bool keep_backslash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xe9 would be negative and its shifted value would
    // index before the start of kHex. As an unsigned value it gives the digits at 14 and 9, so it
    // is written as \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && (c != '\\' || keep_backslash)) {
      escaped += c;
    } else {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xf];
    }
  }
  return escaped;
}

}  // namespace

std::string escape_text(std::string_view text) { return escape(text, false); }

std::string escape_name(std::string_view name) { return escape(name, true); }

std::string failure_message(const Outcome& outcome, std::string_view reason) {
  const std::string prefix = std::string{kProgramName} + ": ";
  // A named file shows as its name, escaped like any text from outside;
  // standard input as it always has.
  const std::string name = escape_name(outcome.input);
  const bool named = !outcome.input.empty();
  switch (outcome.ending) {
    case Ending::terminator:
      return {};
    case Ending::end_of_input:
      return prefix + "input ended before the terminator -1";
    case Ending::scan_failure: {
      const ScanError& error = outcome.scan_error;
      const char* const what =
          error.kind == ScanFailure::out_of_range ? "out of range" : "not an integer";
      return prefix + (named ? name + ": " : "") + "line " + std::to_string(error.line) + ": " +
             what + ": \"" + escape_text(error.text()) + "\"";
    }
    case Ending::open_error:
      return prefix + "cannot open " + name + ": " + std::string{reason};
    case Ending::read_error:
      return prefix + "cannot read " + (named ? name : "standard input") + ": " +
             std::string{reason};
    case Ending::write_error:
      return write_failure_message(reason);
  }
  // The switch has no default label, so a compiler can warn when a new Ending lacks a case. This
  // return serves only a value outside the enumerators.
  return {};
}

std::string write_failure_message(std::string_view reason) {
  return std::string{kProgramName} + ": cannot write standard output: " + std::string{reason};
}

std::string out_of_memory_message() { return std::string{kProgramName} + ": out of memory"; }

std::string scanner_refusal_message(std::string_view forced, KernelChoice::Refusal refusal) {
  const std::string start = std::string{kProgramName} + ": RUNAVG_SCANNER: ";
  // Here the name is known but the processor cannot run that path. Any other refusal is reported
  // as an unknown name, together with the list of names that path_names() gives.
  if (refusal == KernelChoice::Refusal::unavailable) {
    return start + "scanner \"" + escape_text(forced) + "\" is not available on this processor";
  }
  return start + "unknown scanner \"" + escape_text(forced) + "\" (known: " + path_names() + ")";
}

}  // namespace runavg

// How GoogleTest prints the program's own types when an assertion fails: by
// name, field by field, with text escaped, instead of as raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "kernel_paths.h"
#include "outcome.h"
#include "scanner.h"

namespace runavg {

// Each overload is chosen by the type of its argument, and GoogleTest finds them by
// argument-dependent lookup, so they must stay in the namespace of the types they print. The enum
// overloads write bare names, and the two struct overloads call them for their enum fields. A
// failed comparison of two outcomes therefore shows readable names at every level.
inline void PrintTo(KernelPath path, std::ostream* out) { *out << path_name(path); }

// A value that matches no case falls past the switch and prints as its number, so a corrupt or
// newly added ending still shows up.
inline void PrintTo(Ending ending, std::ostream* out) {
  switch (ending) {
    case Ending::terminator:
      *out << "terminator";
      return;
    case Ending::end_of_input:
      *out << "end_of_input";
      return;
    case Ending::scan_failure:
      *out << "scan_failure";
      return;
    case Ending::open_error:
      *out << "open_error";
      return;
    case Ending::read_error:
      *out << "read_error";
      return;
    case Ending::write_error:
      *out << "write_error";
      return;
  }
  *out << "Ending " << static_cast<int>(ending);
}

inline void PrintTo(ScanFailure kind, std::ostream* out) {
  switch (kind) {
    case ScanFailure::none:
      *out << "none";
      return;
    case ScanFailure::not_an_integer:
      *out << "not_an_integer";
      return;
    case ScanFailure::out_of_range:
      *out << "out_of_range";
      return;
  }
  *out << "ScanFailure " << static_cast<int>(kind);
}

inline void PrintTo(ScanStop stop, std::ostream* out) {
  switch (stop) {
    case ScanStop::input_used:
      *out << "input_used";
      return;
    case ScanStop::values_full:
      *out << "values_full";
      return;
    case ScanStop::failed:
      *out << "failed";
      return;
  }
  *out << "ScanStop " << static_cast<int>(stop);
}

inline void PrintTo(const ScanError& error, std::ostream* out) {
  *out << '{';
  PrintTo(error.kind, out);
  *out << ", line " << error.line << ", text " << ::testing::PrintToString(error.text()) << '}';
}

// Every field, since two outcomes compare equal only when all of them are.
inline void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << '{';
  PrintTo(outcome.ending, out);
  *out << ", used " << outcome.used << ", error " << outcome.error << ", scan error ";
  // Written whatever the ending is; its own braces keep its line and text apart from the outcome's
  // fields.
  PrintTo(outcome.scan_error, out);
  *out << ", input " << ::testing::PrintToString(outcome.input) << '}';
}

}  // namespace runavg

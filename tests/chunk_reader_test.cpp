// What a chunk of the run on many threads is: where its cut rule puts its
// bytes, how the window reads them (partial reads, a failing disk, a file
// that shrank), and what the scan of one chunk tells the run.
#include "chunk_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "fake_streams.h"
#include "file_window.h"
#include "scanner.h"

namespace runavg {
namespace {

using testing::FileAccess;
using testing::MemoryFile;

// Beyond every offset used here, so a file with this as its `fail_from` never fails.
constexpr std::uint64_t kNoFailure = std::numeric_limits<std::uint64_t>::max();
// The tests that loop over these run each case once with reads and once with a mapping, whose
// results may rightly differ when the file fails or shrinks.
constexpr FileAccess kAccesses[] = {FileAccess::read, FileAccess::mapped};

const char* name_of(FileAccess access) { return access == FileAccess::mapped ? "mapped" : "read"; }

// A file on a disk that fails from `fail_from` on, of which the run was told
// `told` bytes (its bytes' count when 0).
MemoryFile file_of(const std::string& text, FileAccess access, std::uint64_t told = 0,
                   std::uint64_t fail_from = kNoFailure) {
  // Because 0 stands for the real size, a case cannot tell a size of 0. A told size above the
  // text's, such as 20 for 12 bytes, plays a file that shrank after its size was taken.
  return MemoryFile(text, fail_from, told == 0 ? text.size() : told, access);
}

// The outcome of one read, bytes and error together, so that one comparison checks both. Cases
// that expect no error leave it out and get 0.
struct Piece {
  std::string bytes;
  ErrorCode error = 0;

  friend bool operator==(const Piece&, const Piece&) = default;
};

// GoogleTest finds this by its name and parameter types, and so shows a failed comparison as
// escaped text and an error number.
void PrintTo(const Piece& piece, std::ostream* out) {
  *out << ::testing::PrintToString(piece.bytes) << ", error " << piece.error;
}

TEST(FileWindow, ReadsFromAnyOffsetWithThePartialReadRules) {
  // Each digit stands at its own offset and 'a' at 10, so an expected piece shows at a glance
  // where it was read from.
  const std::string text = "0123456789abcdefghij";  // 20 bytes
  struct Case {
    const char* name;
    std::size_t capacity;
    std::size_t alignment;
    std::uint64_t offset;
    std::uint64_t limit;
    std::uint64_t fail_from;
    Piece read;
  };
  // With capacity 8 and alignment 4, offset 6 is read from 4: bytes 4 to 11 fill the window, 4 and
  // 5 are skipped and "6789ab" is left. A limit of 9 is exclusive and cuts that to "678". With
  // alignment 8, offset 10 is read from 8: a failure at 13 still leaves 10 to 12, "abc", but one
  // at 9 leaves nothing from the offset on, so the result must be the error and not an empty
  // piece, which would look like the end.
  const Case cases[] = {
      {"a read at the offset itself", 8, 1, 3, FileWindow::kNoLimit, kNoFailure, {"3456789a"}},
      {"an aligned read skips the bytes before the offset",
       8,
       4,
       6,
       FileWindow::kNoLimit,
       kNoFailure,
       {"6789ab"}},
      {"an aligned offset skips nothing", 8, 4, 8, FileWindow::kNoLimit, kNoFailure, {"89abcdef"}},
      {"the limit ends the piece", 8, 4, 6, 9, kNoFailure, {"678"}},
      {"at the limit the piece is empty", 8, 1, 9, 9, kNoFailure, {""}},
      {"at the file's end the piece is empty", 8, 4, 20, FileWindow::kNoLimit, kNoFailure, {""}},
      {"a read that fails part-way gives the bytes before the failure",
       8,
       1,
       3,
       FileWindow::kNoLimit,
       6,
       {"345"}},
      {"the read from the failure gives the error", 8, 1, 6, FileWindow::kNoLimit, 6, {"", EIO}},
      {"an aligned read that fails before the offset asks from the offset",
       8,
       8,
       10,
       FileWindow::kNoLimit,
       9,
       {"", EIO}},
      {"a failure only after the offset's aligned start keeps what lies between",
       8,
       8,
       10,
       FileWindow::kNoLimit,
       13,
       {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Window and file are made anew for each case, so no bytes buffered by one case can help the
    // next.
    FileWindow window(c.capacity, c.alignment);
    MemoryFile file = file_of(text, FileAccess::read, 0, c.fail_from);
    std::span<const char> piece;
    const ReadResult result = window.read(file, c.offset, c.limit, piece);
    EXPECT_EQ((Piece{{piece.begin(), piece.end()}, result.error}), c.read);
    // The size counts the piece only, without the bytes skipped for alignment: 6 for "6789ab",
    // though the window took in 8.
    EXPECT_EQ(result.size, piece.size());
  }
}

// A mapped file that the system says is now shorter than it was mapped at
// has shrunk: an empty read before the mapped size is the error, not the
// end. A file that is only read, or one whose size is merely stale, ends.
TEST(FileWindow, AnEmptyReadBeforeTheMappedSizeOfAShrunkFileFails) {
  const std::string text = "12 345 6789\n";  // 12 bytes
  struct Case {
    const char* name;
    FileAccess access;
    bool stale_size;
    std::uint64_t offset;
    Piece read;
  };
  // The file holds 12 bytes and was told to be 20. Empty reads at 12 and 15 lie before 20 and so
  // mean it shrank; at 20 the same empty read is the plain end. From 7 the five bytes still there
  // come without an error, and the shrinking shows only on the next read, at 12.
  const Case cases[] = {
      {"mapped, at its new end", FileAccess::mapped, false, 12, {"", kFileShrank}},
      {"mapped, past its new end", FileAccess::mapped, false, 15, {"", kFileShrank}},
      {"mapped, at the size it was mapped at", FileAccess::mapped, false, 20, {""}},
      {"mapped, before its new end", FileAccess::mapped, false, 7, {"6789\n"}},
      {"mapped at a stale size", FileAccess::mapped, true, 12, {""}},
      {"only read", FileAccess::read, false, 12, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file = file_of(text, c.access, 20);
    file.stale_size = c.stale_size;
    // The window is larger than the file, so only the file's end can cut a read short here.
    FileWindow window(64);
    std::span<const char> piece;
    const ReadResult result = window.read(file, c.offset, FileWindow::kNoLimit, piece);
    EXPECT_EQ((Piece{{piece.begin(), piece.end()}, result.error}), c.read);
  }
}

// lend_or_read lends a mapped file's bytes, under the guard, where a failing
// or shrunk file fails the whole lend; a file that is only read is read.
TEST(FileWindow, LendsAMappedFilesBytesAndReadsAnyOther) {
  const std::string text = "12 345 6789\n";
  struct Case {
    const char* name;
    std::uint64_t told;
    std::uint64_t fail_from;
    std::uint64_t offset;
    Piece read;
    Piece lent;
  };
  // The window holds 8 bytes and aligns to 4. From offset 3 a read starts at 0 and keeps bytes 3
  // to 7, "345 6", while a lend starts at 3 itself and gives 8 bytes, "345 6789". With a failure
  // at 6 the read still gives "345", but the lend reaches byte 6 and gives nothing. From 7 a lend
  // would run to 14, past the 12 bytes there are.
  const Case cases[] = {
      {"whole bytes, read from an aligned offset or lent from the offset",
       0,
       kNoFailure,
       3,
       {"345 6"},
       {"345 6789"}},
      {"a disk that fails inside the piece", 0, 6, 3, {"345"}, {"", EIO}},
      {"a file that shrank inside the piece", 20, kNoFailure, 7, {"6789\n"}, {"", kFileShrank}},
  };
  for (const Case& c : cases) {
    for (const FileAccess access : kAccesses) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << name_of(access));
      MemoryFile file = file_of(text, access, c.told, c.fail_from);
      FileWindow window(8, 4);
      std::span<const char> piece;
      ReadResult result;
      // The limit is the told size, 20 for the shrunk file, which lets the lend reach past the
      // bytes that are left.
      auto work = [&] { result = window.lend_or_read(file, c.offset, file.size(), piece); };
      // The guard returns 0 in the failing cases too: the failure of a lend is expected in
      // `result`, not here.
      ASSERT_EQ(guarded(file, work), 0);
      EXPECT_EQ((Piece{{piece.begin(), piece.end()}, result.error}),
                access == FileAccess::mapped ? c.lent : c.read);
      EXPECT_EQ(file.unguarded_lends(), 0);
    }
  }
}

// What a chunk reader gave, read to its end.
struct Chunk {
  std::string bytes;  // its pieces, joined
  // Also 0 for a chunk that gave no bytes, so it says where a chunk starts only when `bytes` is
  // not empty.
  std::uint64_t start = 0;
  // The offset just after the last byte of a chunk that ended at its cut; 0 for an empty chunk and
  // for one stopped by the file's end or an error.
  std::uint64_t end = 0;
  // True when the chunk ended at a cut, and also for an empty chunk that lies wholly before its
  // start; false once the file's end or an error stopped the reader.
  bool clean = false;
  ErrorCode error = 0;  // of the read that stopped it

  friend bool operator==(const Chunk&, const Chunk&) = default;
};

void PrintTo(const Chunk& chunk, std::ostream* out) {
  *out << ::testing::PrintToString(chunk.bytes) << " from " << chunk.start << " to " << chunk.end
       << (chunk.clean ? ", clean" : ", not clean") << ", error " << chunk.error;
}

// Drives a reader over one chunk as a caller would: it asks for pieces until one is empty or
// fails, and joins them.
Chunk read_chunk(MemoryFile& file, std::uint64_t chunk, std::size_t chunk_bytes) {
  FileWindow window = ChunkReader::window_for(chunk_bytes);
  ChunkReader reader(file, window, file.size(), chunk, chunk_bytes);
  Chunk got;
  // The pieces are copied inside the guarded work because a mapped piece is the file's own memory,
  // where touching a byte can fail.
  auto work = [&] {
    for (;;) {
      std::span<const char> piece;
      const ReadResult read = reader.next(piece);
      got.error = read.error;
      // Pieces that came before an error stay in `got.bytes`, which is how a case can expect both
      // bytes and an error.
      if (read.error != 0 || piece.empty()) return;
      got.bytes.append(piece.begin(), piece.end());
    }
  };
  EXPECT_EQ(guarded(file, work), 0);
  EXPECT_EQ(file.unguarded_lends(), 0);
  // Asked only after the last piece, since the end is not known until the white space that closes
  // the chunk has been found.
  got.start = reader.start();
  got.end = reader.end();
  got.clean = reader.ended_cleanly();
  return got;
}

TEST(ChunkReader, CutsJustAfterTheWhiteSpaceAtOrAfterTheLastByteBeforeACut) {
  const std::string text = "12 345 6789 0\n";  // 14 bytes
  struct Case {
    const char* name;
    std::string text;
    std::size_t chunk_bytes;
    std::uint64_t chunk;
    Chunk read;
  };
  // With 4-byte chunks the first cut is at 4: the search starts at byte 3, finds the space at 6
  // and puts the cut at 7. The cut at 8 moves to 12 in the same way, and the one at 12 stays
  // there, as byte 11 is a space. So chunk 0 is 0 to 7, chunk 1 is 7 to 12, chunk 2 is empty and
  // chunk 3 takes the rest. In "12 345" no white space follows byte 3, so chunk 0 takes
  // everything.
  const Case cases[] = {
      {"the first chunk runs on to the white space after its end",
       text,
       4,
       0,
       {"12 345 ", 0, 7, true}},
      {"a cut inside a token moves on past it", text, 4, 1, {"6789 ", 7, 12, true}},
      {"a cut just after white space starts the chunk at the cut",
       text,
       3,
       1,
       {"345 ", 3, 7, true}},
      {"a chunk whose last byte is white space ends just after it",
       text,
       3,
       0,
       {"12 ", 0, 3, true}},
      {"a chunk whose start lies past the next cut is empty", text, 4, 2, {"", 0, 0, true}},
      {"the last chunk ends at the file's end, not cleanly", text, 4, 3, {"0\n", 12, 0, false}},
      {"no white space after the cut: the chunk before took the rest",
       "12 345",
       4,
       1,
       {"", 0, 0, false}},
      {"a chunk that reaches the end without white space", "12 345", 4, 0, {"12 345", 0, 0, false}},
  };
  for (const Case& c : cases) {
    for (const FileAccess access : kAccesses) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << name_of(access));
      MemoryFile file = file_of(c.text, access);
      EXPECT_EQ(read_chunk(file, c.chunk, c.chunk_bytes), c.read);
    }
  }
}

// A read keeps the bytes before a failure and ends the chunk short where the
// file has shrunk; a mapping fails the whole lend that reaches either.
TEST(ChunkReader, EndsWithTheErrorOfAFailingOrShrunkFile) {
  const std::string text = "12 345 6789 0\n";  // 14 bytes
  struct Case {
    const char* name;
    std::uint64_t told;  // 0: the text's size
    std::uint64_t fail_from;
    std::size_t chunk_bytes;
    std::uint64_t chunk;
    Chunk read;
    Chunk mapped;
  };
  // Chunk 3 of 4 bytes starts at 12 and reads the two bytes left, while a mapping told 30 bytes
  // lends past byte 14 and fails. With a failure at 9, chunk 0 of 8 bytes looks for white space
  // from byte 7 on; the next is at 11, so a read delivers bytes 0 to 8 and then the error. Chunk 1
  // needs that same white space to find its start, and so has no bytes to give.
  const Case cases[] = {
      {"a file that shrank inside the chunk",
       30,
       kNoFailure,
       4,
       3,
       {"0\n", 12, 0, false},
       {"", 0, 0, false, kFileShrank}},
      {"a file that shrank before the chunk",
       30,
       kNoFailure,
       4,
       5,
       {"", 0, 0, false},
       {"", 0, 0, false, kFileShrank}},
      {"a read that fails part-way keeps the bytes before it",
       0,
       9,
       8,
       0,
       {"12 345 67", 0, 0, false, EIO},
       {"", 0, 0, false, EIO}},
      {"a read that fails before the chunk's start",
       0,
       9,
       8,
       1,
       {"", 0, 0, false, EIO},
       {"", 0, 0, false, EIO}},
  };
  for (const Case& c : cases) {
    for (const FileAccess access : kAccesses) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << name_of(access));
      MemoryFile file = file_of(text, access, c.told, c.fail_from);
      EXPECT_EQ(read_chunk(file, c.chunk, c.chunk_bytes),
                access == FileAccess::mapped ? c.mapped : c.read);
    }
  }
}

// For every chunk size, the chunks in order hold the whole file once, each
// starting where the one before ended, at the file's start or just after
// white space; only the last that holds bytes reaches the file's end, and
// every chunk after it is empty.
TEST(ChunkReader, TheChunksHoldEveryByteOnceWhereverTheCutsFall) {
  // The texts cover values joined by signs, tabs and CR LF, white space alone around one digit, no
  // white space at all, blank lines and words that are not values.
  const std::string texts[] = {
      "12 345 6789 0\n", "1-2+3 -4\t\t+5\r\n66", "   7   ", "123456789", "\n\n5\n\n", "x y zz -1 4",
  };
  for (const std::string& text : texts) {
    for (const FileAccess access : kAccesses) {
      // Runs from one-byte chunks, where every offset is a cut, to a chunk one byte larger than
      // the whole text.
      for (std::size_t chunk_bytes = 1; chunk_bytes <= text.size() + 1; ++chunk_bytes) {
        SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(text) << ", " << chunk_bytes
                                          << "-byte chunks, " << name_of(access));
        MemoryFile file = file_of(text, access);
        // Rounded up, so a shorter last chunk counts too: 14 bytes in 4-byte chunks make (14 + 3)
        // / 4 = 4.
        const std::uint64_t chunks = (text.size() + chunk_bytes - 1) / chunk_bytes;
        // `at` is where the next bytes must come from, and `at_end` is set once a chunk has
        // reached the file's end; both carry over from chunk to chunk.
        std::uint64_t at = 0;
        bool at_end = false;
        for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
          const Chunk got = read_chunk(file, chunk, chunk_bytes);
          ASSERT_EQ(got.error, 0);
          if (at_end) {
            ASSERT_EQ(got.bytes, "") << "chunk " << chunk << " after the end";
            continue;
          }
          // An empty chunk reports 0 as its start, which says nothing about its place, so only
          // chunks with bytes are compared.
          if (!got.bytes.empty()) {
            ASSERT_EQ(got.start, at) << "chunk " << chunk;
          }
          ASSERT_EQ(got.bytes, text.substr(static_cast<std::size_t>(at), got.bytes.size()))
              << "chunk " << chunk;
          at += got.bytes.size();
          if (got.clean && !got.bytes.empty()) {
            ASSERT_EQ(got.end, at) << "chunk " << chunk;
            // The byte before the cut has to be white space, or a value would be split between two
            // chunks.
            ASSERT_TRUE(is_space(text[static_cast<std::size_t>(at - 1)])) << "chunk " << chunk;
          }
          at_end = !got.clean;
        }
        // Needed besides the checks in the loop: chunks that all came back empty would pass those
        // and still lose the file.
        EXPECT_EQ(at, text.size());
      }
    }
  }
}

// Keeps every value, up to `capacity`, as a slot does.
class KeptValues {
 public:
  // The buffer gets its full size here and never grows, so a span handed out by room stays valid.
  explicit KeptValues(std::size_t capacity) : buffer_(capacity) {}

  static bool before_read() { return true; }
  // Starts after the values already kept. With a capacity of 3 and three values kept it is empty,
  // which is how a scan meets a full slot.
  std::span<std::int32_t> room() { return std::span(buffer_).subspan(kept.size()); }
  Taken take(std::span<const std::int32_t> scanned) {
    for (const std::int32_t value : scanned) {
      // Kept before the test below, so the terminator is the last value in `kept`; values scanned
      // after it are dropped.
      kept.push_back(value);
      if (value == kTerminator) return Taken::terminated;
    }
    return Taken::more;
  }

  std::vector<std::int32_t> kept;

 private:
  std::vector<std::int32_t> buffer_;
};

TEST(ScanChunk, TellsTheRunHowTheChunkEnded) {
  using Kind = ChunkScan::Kind;
  struct Case {
    const char* name;
    std::string text;
    std::size_t chunk_bytes;
    std::uint64_t chunk;
    std::size_t capacity;
    std::uint64_t told;
    std::uint64_t fail_from;
    // In the cases `end` is set only for a cut and `used` only for the terminator; both count from
    // the file's start, not the chunk's.
    ChunkScan found;
    std::vector<std::int32_t> values;
  };
  // In the second case the cut at 8 moves to 12 and the one at 16 to 17, so the chunk is "\n0 7\n"
  // with two line ends of its own. In "5 6 7 8 -1 9\n" the terminator takes up bytes 8 and 9,
  // hence `used` is 10 although the chunk itself starts at 8. "5 -1" is handed off because the
  // text stops right after the 1, where another digit might follow.
  const Case cases[] = {
      {"values up to a clean cut",
       "12 345\n6789 0\n",
       4,
       0,
       64,
       0,
       kNoFailure,
       {Kind::cut, 7, 0, 1},
       {12, 345}},
      {"a later chunk counts its own line ends",
       "12 345\n6789\n\n0 7\n8 9\n",
       8,
       1,
       64,
       0,
       kNoFailure,
       {Kind::cut, 17, 0, 2},
       {0, 7}},
      {"an empty chunk is a cut that ends nowhere",
       "12 345 6789 0\n",
       4,
       2,
       64,
       0,
       kNoFailure,
       {Kind::cut, 0, 0, 0},
       {}},
      {"the terminator, its text ending in the file",
       "5 -1 7 8\n",
       16,
       0,
       64,
       0,
       kNoFailure,
       {Kind::terminator, 0, 4, 0},
       {5, -1}},
      {"the terminator in a later chunk",
       "5 6 7 8 -1 9\n",
       4,
       2,
       64,
       0,
       kNoFailure,
       {Kind::terminator, 0, 10, 0},
       {-1}},
      {"the terminator at the end of what was read may go on",
       "5 -1",
       16,
       0,
       64,
       0,
       kNoFailure,
       {Kind::hand_off, 0, 0, 0},
       {5, -1}},
      {"the file's end without the terminator",
       "5 6",
       16,
       0,
       64,
       0,
       kNoFailure,
       {Kind::hand_off, 0, 0, 0},
       {5, 6}},
      {"text that is not a value",
       "5 x 6\n",
       16,
       0,
       64,
       0,
       kNoFailure,
       {Kind::hand_off, 0, 0, 0},
       {5}},
      {"more values than the slot holds",
       "1 2 3 4 5 6\n",
       64,
       0,
       3,
       0,
       kNoFailure,
       {Kind::hand_off, 0, 0, 0},
       {1, 2, 3}},
      {"a disk that fails", "1 2 3 4 5 6\n", 64, 0, 64, 0, 6, {Kind::hand_off, 0, 0, 0}, {1, 2, 3}},
      {"a file that shrank", "1 2 3\n", 4, 1, 64, 30, kNoFailure, {Kind::hand_off, 0, 0, 0}, {3}},
  };
  for (const Case& c : cases) {
    for (const FileAccess access : kAccesses) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << name_of(access));
      MemoryFile file = file_of(c.text, access, c.told, c.fail_from);
      FileWindow window = ChunkReader::window_for(c.chunk_bytes);
      KeptValues values(c.capacity);
      // Called without a guard around it, unlike the reader above, so the count of unguarded lends
      // checked below shows whether scan_chunk sets up its own.
      const ChunkScan found =
          scan_chunk(file, window, file.size(), c.chunk, c.chunk_bytes, scan_reference, values);
      EXPECT_EQ(found.kind, c.found.kind);
      EXPECT_EQ(found.end, c.found.end);
      EXPECT_EQ(found.used, c.found.used);
      // The run counts the lines of a chunk that ends at its cut only.
      if (c.found.kind == Kind::cut) {
        EXPECT_EQ(found.lines, c.found.lines);
      }
      // A mapping that fails lends nothing of the piece; a read keeps the
      // bytes before the failure.
      if (access == FileAccess::read || (c.fail_from == kNoFailure && c.told == 0)) {
        // Hand-offs are compared as well: the values scanned before the scan gave up stay kept,
        // such as 1, 2 and 3 from the disk that fails at byte 6.
        EXPECT_EQ(values.kept, c.values);
      }
      EXPECT_EQ(file.unguarded_lends(), 0);
    }
  }
}

}  // namespace
}  // namespace runavg

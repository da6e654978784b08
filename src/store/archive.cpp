// ustar: a 512-byte header per file (octal numbers, a checksum of the header
// with its checksum field as blanks), the bytes padded to 512, two zero blocks.
#include "store/archive.h"

#include <algorithm>
#include <cstring>

namespace shelvane {
namespace {

// Packs files into a tar image in memory and unpacks such an image again. WriteTar fills a zeroed
// header block for each file, sums it, and appends header and padded bytes. ReadTar walks the same
// blocks and checks sum and size before it uses an entry. Both go through Checksum, so writer and
// reader agree on how the sum's own field is counted.
constexpr std::size_t kBlock = 512;
constexpr std::size_t kNameAt = 0, kNameLen = 100;
constexpr std::size_t kModeAt = 100, kSizeAt = 124, kMtimeAt = 136;
constexpr std::size_t kChecksumAt = 148, kChecksumLen = 8;
constexpr std::size_t kTypeAt = 156, kMagicAt = 257;

void PutOctal(uint8_t* field, std::size_t width, uint64_t value) {
  // width - 1 octal digits, then a NUL.
  field[width - 1] = 0;
  // Fills from the right, lowest digit first: 0644 in a width of 8 becomes "0000644" and the NUL.
  // Digits that do not fit on the left are dropped.
  for (std::size_t i = width - 1; i-- > 0;) {
    field[i] = static_cast<uint8_t>('0' + (value & 7));
    value >>= 3;
  }
}

// Skips leading blanks and stops at the first byte that is no octal digit. A field without digits
// gives false, so it is not mistaken for a zero.
bool GetOctal(const uint8_t* field, std::size_t width, uint64_t& value) {
  value = 0;
  std::size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool any = false;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    value = value * 8 + (field[i] - '0');
    any = true;
  }
  return any;
}

uint64_t Checksum(const uint8_t* header) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool in_field = i >= kChecksumAt && i < kChecksumAt + kChecksumLen;
    sum += in_field ? ' ' : header[i];
  }
  return sum;
}

}  // namespace

std::vector<uint8_t> WriteTar(const std::vector<ArchiveFile>& files, int64_t mtime_s) {
  std::vector<uint8_t> out;
  for (const ArchiveFile& file : files) {
    std::vector<uint8_t> header(kBlock, 0);
    // A name of 100 bytes fills the field with no NUL behind it, and a longer one is cut.
    std::memcpy(&header[kNameAt], file.name.data(), std::min(file.name.size(), kNameLen));
    PutOctal(&header[kModeAt], 8, 0644);
    PutOctal(&header[108], 8, 0);  // uid
    PutOctal(&header[116], 8, 0);  // gid
    PutOctal(&header[kSizeAt], 12, file.bytes.size());
    // The field has no sign, so a time before the epoch is written as 0.
    PutOctal(&header[kMtimeAt], 12, static_cast<uint64_t>(std::max<int64_t>(mtime_s, 0)));
    header[kTypeAt] = '0';
    std::memcpy(&header[kMagicAt],
                "ustar\0"
                "00",
                8);
    // The sum covers the whole header, so every other field must be in place by now.
    const uint64_t sum = Checksum(header.data());
    PutOctal(&header[kChecksumAt], 7, sum);  // six digits, a NUL, then a blank
    header[kChecksumAt + 7] = ' ';
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), file.bytes.begin(), file.bytes.end());
    // The outer modulo keeps a full block from gaining another: 512 bytes get 0 of padding, 513
    // get 511.
    out.resize(out.size() + (kBlock - file.bytes.size() % kBlock) % kBlock, 0);
  }
  out.resize(out.size() + 2 * kBlock, 0);
  return out;
}

bool ReadTar(const std::vector<uint8_t>& archive, std::vector<ArchiveFile>& files,
             std::string& error) {
  files.clear();
  std::size_t at = 0;
  while (true) {
    if (at + kBlock > archive.size()) {
      error = "the archive is truncated";
      return false;
    }
    const uint8_t* header = &archive[at];
    // The first zero block ends the reading; a second is not asked for.
    if (std::all_of(header, header + kBlock, [](uint8_t b) { return b == 0; })) return true;
    uint64_t size = 0, sum = 0;
    if (!GetOctal(header + kChecksumAt, kChecksumLen, sum) || sum != Checksum(header) ||
        !GetOctal(header + kSizeAt, 12, size)) {
      error = "the archive is damaged";
      return false;
    }
    at += kBlock;
    // Compared with what is left, because adding a huge size to the position could wrap. On
    // failure, `files` keeps the entries read so far.
    if (size > archive.size() - at) {
      error = "the archive is truncated";
      return false;
    }
    ArchiveFile file;
    const auto* name = reinterpret_cast<const char*>(header + kNameAt);
    // The bound matters for a name that fills its field and has no NUL.
    file.name.assign(name, strnlen(name, kNameLen));
    file.bytes.assign(archive.begin() + static_cast<std::ptrdiff_t>(at),
                      archive.begin() + static_cast<std::ptrdiff_t>(at + size));
    // Entries of another type are checked and stepped over, but not returned.
    if (header[kTypeAt] == '0' || header[kTypeAt] == 0) files.push_back(std::move(file));
    // Rounds up to whole blocks, 513 to 1024. If the last padding is missing, this passes the end
    // and the test at the top of the loop reports truncation.
    at += (size + kBlock - 1) / kBlock * kBlock;
  }
}

}  // namespace shelvane

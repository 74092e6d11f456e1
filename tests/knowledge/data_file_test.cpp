// SPDX-License-Identifier: MIT
#include "knowledge/data_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <zlib.h>

#include "platform/fake/fake_file_system.h"

namespace {

std::string pack(const std::string& payload, const std::string& prefix = "QD") {
  uLongf size = compressBound(static_cast<uLong>(payload.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()), 9);
  packed.resize(size);
  return prefix + packed;
}

TEST(DataFile, PrefixIsSkippedWhateverItHolds) {
  for (const std::string& prefix :
       {std::string("QD"), std::string("\0\0", 2), std::string("\x78\x9c")}) {
    EXPECT_EQ(knowledge::inflateDataBytes(pack("a=1\r\nb=2", prefix)), "a=1\r\nb=2");
  }
}

TEST(DataFile, AnEmptyPayloadIsAStreamOfItsOwn) {
  EXPECT_EQ(knowledge::inflateDataBytes(pack("")), "");
}

// Every file that cannot hold the prefix and a whole stream is refused, the empty one too, and
// every unpacking error names the file; none ends in an exception that does not.
TEST(DataFile, EveryBadFileIsAnErrorThatNamesIt) {
  const std::string path = "/opt/quorvia/data/process.dat";
  const std::string shortest = pack("");
  // A payload one byte over the bound, a few dozen KiB packed.
  const std::string bomb = pack(std::string(knowledge::kMaxDataFilePayload + 1, '\0'));
  ASSERT_LT(bomb.size(), std::size_t{1} << 20);
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"empty", "", "0 bytes"},
      {"one byte", "Q", "1 bytes"},
      {"the prefix alone", "QD", "2 bytes"},
      {"the prefix and a zlib header", "QD\x78\x9c", "4 bytes"},
      {"the shortest stream less a byte", shortest.substr(0, shortest.size() - 1), "9 bytes"},
      {"unpacks past the bound", bomb, "more than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakeFileSystem files;
    files.addFile(path, c.bytes);
    try {
      knowledge::inflateDataFile(files, path);
      ADD_FAILURE() << "no error";
    } catch (const knowledge::DataFileError& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr("\"" + path + "\""));
      EXPECT_THAT(error.what(), testing::HasSubstr(c.says));
    }
  }
}

TEST(DataFile, APayloadOfExactlyTheBoundIsKept) {
  const std::string payload(knowledge::kMaxDataFilePayload, 'a');
  EXPECT_EQ(knowledge::inflateDataBytes(pack(payload)).size(), payload.size());
}

TEST(DataFile, AFileLargerThanTheBoundIsNotRead) {
  platform::fake::FakeFileSystem files;
  files.addFile("/d/huge.dat", pack("x") + std::string(knowledge::kMaxDataFilePayload, 'x'));
  EXPECT_THROW(knowledge::inflateDataFile(files, "/d/huge.dat"), platform::FileError);
}

TEST(DataFile, BytesAfterTheStreamAreIgnored) {
  EXPECT_EQ(knowledge::inflateDataBytes(pack("payload") + "trailing garbage"), "payload");
}

TEST(DataFile, TruncatedStreamIsAnErrorNotAShorterPayload) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line" + std::to_string(i) + "=50\n";
  const std::string packed = pack(big);
  for (std::size_t keep : {packed.size() / 2, packed.size() - 1, std::size_t{12}}) {
    EXPECT_THROW(knowledge::inflateDataBytes(packed.substr(0, keep)), knowledge::DataFileError)
        << keep;
  }
}

TEST(DataFile, BytesThatAreNoZlibStreamAreAnError) {
  EXPECT_THROW(knowledge::inflateDataBytes("QDthis is plain text, not zlib"),
               knowledge::DataFileError);
  std::string corrupt = pack("some payload that is long enough to corrupt");
  corrupt[8] = static_cast<char>(corrupt[8] ^ 0x55);
  EXPECT_THROW(knowledge::inflateDataBytes(corrupt), knowledge::DataFileError);
}

TEST(DataFile, ShippedProcessDatabaseInflatesToItsSource) {
  std::ifstream packed(TM_BIN_DIR "/data/process.dat", std::ios::binary);
  std::ifstream source(TM_SOURCE_DIR "/data/process.txt", std::ios::binary);
  ASSERT_TRUE(packed && source);
  const std::string bytes((std::istreambuf_iterator<char>(packed)),
                          std::istreambuf_iterator<char>());
  const std::string text((std::istreambuf_iterator<char>(source)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(knowledge::inflateDataBytes(bytes), text);
}

}  // namespace

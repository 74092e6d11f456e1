// SPDX-License-Identifier: MIT
#include "knowledge/data_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <zlib.h>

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

TEST(DataFile, EmptyAndPrefixOnlyFilesHoldNothing) {
  EXPECT_EQ(knowledge::inflateDataBytes(""), "");
  EXPECT_EQ(knowledge::inflateDataBytes("QD"), "");
  EXPECT_EQ(knowledge::inflateDataBytes(pack("")), "");
}

TEST(DataFile, BytesAfterTheStreamAreIgnored) {
  EXPECT_EQ(knowledge::inflateDataBytes(pack("payload") + "trailing garbage"), "payload");
}

TEST(DataFile, TruncatedStreamIsAnErrorNotAShorterPayload) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line" + std::to_string(i) + "=50\n";
  const std::string packed = pack(big);
  for (std::size_t keep : {packed.size() / 2, packed.size() - 1, std::size_t{3}}) {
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

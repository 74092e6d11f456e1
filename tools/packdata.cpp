// SPDX-License-Identifier: MIT
// Packs a file as a compressed data file: two prefix bytes that readers skip, then one zlib
// stream (zlib header, deflate data, Adler-32) of the whole input.
//   tm_packdata INPUT OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tm_packdata INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "tm_packdata: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uLongf size = compressBound(static_cast<uLong>(input.size()));
  std::vector<unsigned char> packed(size);
  if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(input.data()),
                static_cast<uLong>(input.size()), Z_BEST_COMPRESSION) != Z_OK) {
    std::cerr << "tm_packdata: compression failed for " << argv[1] << "\n";
    return 1;
  }
  const std::string temp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const char prefix[2] = {'Q', 'D'};
    out.write(prefix, 2);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(size));
    if (!out) {
      std::cerr << "tm_packdata: cannot write " << temp << "\n";
      return 1;
    }
  }
  if (std::rename(temp.c_str(), argv[2]) != 0) {
    std::cerr << "tm_packdata: cannot replace " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

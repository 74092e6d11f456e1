// SPDX-License-Identifier: MIT
// The parsers of the inspection reads, fed the kernel's formats and hostile or broken ones.
#include "platform/linux/linux_inspection_parser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace platform::linuxos {
namespace {

using namespace std::string_literals;

// Each row pairs a text with the flags it must give, and std::nullopt means the text is refused.
// The expected values are octal literals like the kernel's own figures: 0100002 is 32770, not one
// hundred thousand and two. The flags line may stand anywhere in the text, but it must hold
// exactly one unsigned octal figure, so a missing, negative or doubled figure gives no value
// instead of zero, which is itself a valid answer.
TEST(FdInfo, FlagsAreTheOctalOfTheFlagsLine) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> flags;
  };
  const Case cases[] = {
      {"pos:\t0\nflags:\t0100002\nmnt_id:\t29\nino:\t12\n", 0100002},
      {"pos:\t0\nflags:\t02004000\n", 02004000},
      {"flags:\t0\n", 0},
      {"pos:\t0\nmnt_id:\t29\n", std::nullopt},  // no flags line
      {"flags:\t0109\n", std::nullopt},          // not octal
      {"flags:\t01 02\n", std::nullopt},         // two figures
      {"flags:\t", std::nullopt},                // cut off
      {"flags:\t-1\n", std::nullopt},
      {"", std::nullopt},
  };
  // The streamed text names the row that failed, since the rows of a table share one assertion.
  for (const Case& c : cases) EXPECT_EQ(parseFdInfoFlags(c.text), c.flags) << c.text;
}

// The access mode is a small number in the low bits, not a set of flags: O_RDONLY is 0 on Linux,
// so it cannot be tested for as a bit. The mode has to be masked out first, which is why O_CLOEXEC
// and O_APPEND are mixed in here and must change nothing.
TEST(FdInfo, AccessFollowsTheAccessMode) {
  EXPECT_EQ(accessOfFlags(O_RDONLY | O_CLOEXEC), FileAccess::Read);
  EXPECT_EQ(accessOfFlags(O_WRONLY | O_APPEND), FileAccess::Write);
  EXPECT_EQ(accessOfFlags(O_RDWR), FileAccess::ReadWrite);
  // O_ACCMODE is the mask itself, 3 on Linux, which equals none of the three modes and so must
  // come out as Unknown.
  EXPECT_EQ(accessOfFlags(O_ACCMODE), FileAccess::Unknown);
}

// Neither source is enough alone. A pipe with a name shows up in the type, while "pipe:[4242]"
// with type 0 is told by its link text. The deleted mark is taken off the path once, so "/tmp/x
// (deleted) (deleted)" keeps one, and a link that is nothing but the mark stays as it is, because
// no name would be left.
TEST(Descriptors, KindsComeFromTheLinkAndTheType) {
  struct Case {
    std::string target;
    // The file type bits of a mode, or 0 where the type could not be learned and the link text has
    // to decide.
    std::uint32_t type;
    OpenFileKind kind;
    std::string path;
  };
  const Case cases[] = {
      {"/home/u/notes.txt", S_IFREG, OpenFileKind::File, "/home/u/notes.txt"},
      {"/home/u", S_IFDIR, OpenFileKind::Folder, "/home/u"},
      {"/dev/null", S_IFCHR, OpenFileKind::Device, "/dev/null"},
      {"/dev/sda1", S_IFBLK, OpenFileKind::Device, "/dev/sda1"},
      {"/dev/pts/3", 0, OpenFileKind::Device, "/dev/pts/3"},  // type unknown
      {"/run/fifo", S_IFIFO, OpenFileKind::Pipe, "/run/fifo"},
      {"pipe:[4242]", 0, OpenFileKind::Pipe, "pipe:[4242]"},
      {"socket:[77]", S_IFSOCK, OpenFileKind::Socket, "socket:[77]"},
      {"anon_inode:[eventfd]", 0, OpenFileKind::KernelObject, "anon_inode:[eventfd]"},
      {"/memfd:shm (deleted)", S_IFREG, OpenFileKind::AnonymousMemory, "/memfd:shm"},
      {"/tmp/gone.log (deleted)", S_IFREG, OpenFileKind::Deleted, "/tmp/gone.log"},
      // A name that merely ends like the mark is still the mark's: the kernel adds it after the
      // name, and a file really named so cannot be told apart from the link alone.
      {"/tmp/x (deleted) (deleted)", S_IFREG, OpenFileKind::Deleted, "/tmp/x (deleted)"},
      {" (deleted)", 0, OpenFileKind::Other, " (deleted)"},
      {"/tmp/new\nline)", S_IFREG, OpenFileKind::File, "/tmp/new\nline)"},
      {"net:[4026531840]", 0, OpenFileKind::Other, "net:[4026531840]"},
  };
  for (const Case& c : cases) {
    // The 7 is arbitrary; it has to come back unchanged in the entry, whatever the kind.
    const OpenFileEntry entry = classifyDescriptor(7, c.target, c.type);
    EXPECT_EQ(entry.kind, c.kind) << c.target;
    EXPECT_EQ(entry.path, c.path) << c.target;
    EXPECT_EQ(entry.descriptor, 7u);
  }
}

// The inode is what ties a descriptor to a row of the socket tables, so the whole text must have
// the shape "socket:[figures]". Half a number, as in "12a" or a link without its closing bracket,
// would point at some other socket and is refused.
TEST(Descriptors, SocketInodes) {
  EXPECT_EQ(socketInode("socket:[12345]"), 12345u);
  EXPECT_EQ(socketInode("socket:[]"), std::nullopt);
  EXPECT_EQ(socketInode("socket:[12a]"), std::nullopt);
  EXPECT_EQ(socketInode("socket:[12"), std::nullopt);
  EXPECT_EQ(socketInode("pipe:[12]"), std::nullopt);
}

constexpr const char* kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// An address is printed as a 32-bit word of the machine, so its bytes read backwards here:
// 0100007F is 7F 00 00 01, or 127.0.0.1. The port is already in reading order: 1F90 is 8080 and
// 01BB is 443. The state is hexadecimal too, 0A being 10, whereas the inode, the tenth field, is
// decimal.
TEST(InetSockets, AddressesPortsStatesAndInodes) {
  // 127.0.0.1:8080 listening, and 10.0.0.2:40000 connected to 93.184.216.34:443, as a
  // little-endian kernel writes them.
  const std::string text =
      std::string(kTcpHeader) +
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "28234 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0200000A:9C40 22D8B85D:01BB 01 00000000:00000000 02:000A3E6C 00000000  1000        0 "
      "28301 2 0000000000000000 20 4 30 10 -1\n";
  const auto sockets = parseInetSockets(text, false);
  // The assertions on presence and size end the test before the lines below would read an empty
  // optional or index past the end.
  ASSERT_TRUE(sockets);
  ASSERT_EQ(sockets->size(), 2u);
  EXPECT_EQ((*sockets)[0].localAddress, "127.0.0.1");
  EXPECT_EQ((*sockets)[0].localPort, 8080);
  EXPECT_EQ((*sockets)[0].remoteAddress, "0.0.0.0");
  EXPECT_EQ(tcpStateName((*sockets)[0].state), "LISTEN");
  EXPECT_EQ((*sockets)[0].inode, 28234u);
  EXPECT_EQ((*sockets)[1].localAddress, "10.0.0.2");
  EXPECT_EQ((*sockets)[1].remoteAddress, "93.184.216.34");
  EXPECT_EQ((*sockets)[1].remotePort, 443);
  EXPECT_EQ(tcpStateName((*sockets)[1].state), "ESTABLISHED");
}

// An IPv6 address is four such 32-bit words, each swapped by itself. The last word 01000000
// becomes 00 00 00 01, which gives ::1; reversing all sixteen bytes at once would give another
// address. Port 0277 is 631.
TEST(InetSockets, Ipv6Words) {
  // ::1 port 631 listening.
  const std::string text =
      std::string(kTcpHeader) +
      "   0: 00000000000000000000000001000000:0277 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000     0        0 19123 1 0000000000000000 100 0 0 "
      "10 0\n";
  const auto sockets = parseInetSockets(text, true);
  ASSERT_TRUE(sockets);
  ASSERT_EQ(sockets->size(), 1u);
  EXPECT_EQ((*sockets)[0].localAddress, "::1");
  EXPECT_EQ((*sockets)[0].localPort, 631);
  EXPECT_EQ((*sockets)[0].remoteAddress, "::");
}

// One bad row makes the whole table fail, even when a good row precedes it, so a caller cannot
// take a damaged table for a complete one.
TEST(InetSockets, BrokenTablesAreRefused) {
  // The row ends right after its inode: the columns the kernel writes behind it are not needed.
  const std::string good =
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 28234\n";
  const std::vector<std::string> broken = {
      "",                                                         // not even a header
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000",   // cut off before the inode
      "   0: 0100007:1F90 00000000:0000 0A 0:0 0:0 0 0 0 1\n",    // a short address
      "   0: 0100007F:1F9G 00000000:0000 0A 0:0 0:0 0 0 0 1\n",   // a port that is no number
      "   0: 0100007F:11F90 00000000:0000 0A 0:0 0:0 0 0 0 1\n",  // a port too long
      "   0: 0100007F:1F90 00000000:0000 1FF 0:0 0:0 0 0 0 1\n",  // a state out of range
      "   0 0100007F:1F90 00000000:0000 0A 0:0 0:0 0 0 0 1\n",    // no slot
      "   0: 0100007F:1F90 00000000:0000 0A 0:0 0:0 0 0 0 -1\n",  // a negative inode
  };
  // Shows that header and good row pass by themselves, so each refusal below is due to the
  // appended line alone.
  ASSERT_TRUE(parseInetSockets(std::string(kTcpHeader) + good, false));
  // Starts at 1 because entry 0 is the empty string: appended to a good table it would break
  // nothing. It is tried below as the whole text, where the missing header is the fault.
  for (std::size_t i = 1; i < broken.size(); ++i) {
    EXPECT_FALSE(parseInetSockets(std::string(kTcpHeader) + good + broken[i], false)) << broken[i];
  }
  EXPECT_FALSE(parseInetSockets(broken[0], false));
  // IPv4 lines are no IPv6 table's.
  EXPECT_FALSE(parseInetSockets(std::string(kTcpHeader) + good, true));
}

// Names exist for known states; numbers on either side of the range, negative ones included, give
// an empty name rather than reading outside a table.
TEST(InetSockets, StateNames) {
  EXPECT_EQ(tcpStateName(1), "ESTABLISHED");
  EXPECT_EQ(tcpStateName(6), "TIME_WAIT");
  EXPECT_EQ(tcpStateName(10), "LISTEN");
  EXPECT_EQ(tcpStateName(0), "");
  EXPECT_EQ(tcpStateName(12), "");
  EXPECT_EQ(tcpStateName(-1), "");
}

constexpr const char* kUnixHeader = "Num       RefCount Protocol Flags    Type St Inode Path\n";

// Unlike the TCP tables, a last line that is cut off is dropped here and the rows before it are
// kept. The path is the rest of the line, so blanks and brackets in it survive, and a row without
// one has an empty path. The "@" of an abstract name is kept.
TEST(UnixSockets, NamesStatesAndHostileNames) {
  const std::string text =
      std::string(kUnixHeader) +
      "0000000000000000: 00000002 00000000 00010000 0001 01 17001 /run/dbus/system_bus_socket\n"
      "0000000000000000: 00000003 00000000 00000000 0001 03 17002\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 17003 @/tmp/.X11-unix/X0\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 17004 /tmp/a name with ) blanks\n"
      // A bound name with a line feed: its second half comes on a line of its own.
      "0000000000000000: 00000002 00000000 00010000 0001 01 17005 /tmp/evil\n"
      "0000000000000000: 00000002 00000000 00000000 0001 03 99999 forged\n"
      "0000000000000000: 00000002 00000000 00000000 0005 03 17006\n"
      "000000000000000";  // cut off
  const auto sockets = parseUnixSockets(text);
  ASSERT_TRUE(sockets);
  std::vector<std::uint64_t> inodes;
  for (const UnixSocket& socket : *sockets) inodes.push_back(socket.inode);
  // The kernel writes bound names unescaped, so the piece after a line feed parses as a line of
  // its own when it is shaped like one: the table cannot tell it apart. It adds a line; it never
  // hides the sockets around it.
  EXPECT_EQ(inodes, (std::vector<std::uint64_t>{17001, 17002, 17003, 17004, 17005, 99999, 17006}));
  EXPECT_TRUE((*sockets)[0].listening);
  EXPECT_EQ((*sockets)[0].path, "/run/dbus/system_bus_socket");
  EXPECT_FALSE((*sockets)[1].listening);
  EXPECT_EQ((*sockets)[1].state, 3);
  EXPECT_EQ((*sockets)[1].path, "");
  EXPECT_EQ((*sockets)[2].path, "@/tmp/.X11-unix/X0");
  EXPECT_EQ((*sockets)[3].path, "/tmp/a name with ) blanks");
  // A text without the header line is a failed read, not a table with no sockets.
  EXPECT_FALSE(parseUnixSockets(""));
}

// Entries end at a NUL and split at their first "=", so "A=b=c" has the value "b=c". The empty
// entry between two NULs is skipped, which leaves six. An entry without "=" is kept under its
// whole text as name.
TEST(Environ, EntriesNamesAndValues) {
  // The s suffix makes this a std::string of full length; as a plain literal it would end at the
  // first NUL, after HOME.
  const std::string raw =
      "HOME=/root\0PATH=/usr/bin:/bin\0EMPTY=\0NOEQUALS\0A=b=c\0\0"
      "LINE=one\ntwo\0"s;
  const auto variables = parseEnviron(raw);
  ASSERT_EQ(variables.size(), 6u);
  EXPECT_EQ(variables[0].name, "HOME");
  EXPECT_EQ(variables[0].value, "/root");
  EXPECT_EQ(variables[2].name, "EMPTY");
  EXPECT_EQ(variables[2].value, "");
  EXPECT_EQ(variables[3].name, "NOEQUALS");
  EXPECT_EQ(variables[4].name, "A");
  EXPECT_EQ(variables[4].value, "b=c");
  EXPECT_EQ(variables[5].value, "one\ntwo");
  // Cut off in the middle of an entry: the piece is kept as the process left it.
  const auto cut = parseEnviron("HOME=/ro"s);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].value, "/ro");
  EXPECT_TRUE(parseEnviron("").empty());
}

// The figures agree with each other: 3072 shared and 2048 private make up the 5120 resident.
// Pss_Anon differs from Pss, so a match by prefix would be noticed.
constexpr const char* kRollup =
    "55d4c3a00000-7ffc8a9ff000 ---p 00000000 00:00 0                          [rollup]\n"
    "Rss:                5120 kB\n"
    "Pss:                2048 kB\n"
    "Pss_Anon:           1024 kB\n"
    "Shared_Clean:       3072 kB\n"
    "Shared_Dirty:          0 kB\n"
    "Private_Clean:       512 kB\n"
    "Private_Dirty:      1536 kB\n"
    "Referenced:         5120 kB\n"
    "Anonymous:          1024 kB\n"
    "Swap:                256 kB\n"
    "SwapPss:             256 kB\n"
    "Locked:                0 kB\n";

// Shared and private are sums of their clean and dirty lines: 512 + 1536 = 2048 kB private, 3072 +
// 0 = 3072 kB shared. The results are in bytes, hence the factor 1024.
TEST(SmapsRollup, Figures) {
  const auto rollup = parseSmapsRollup(kRollup);
  ASSERT_TRUE(rollup);
  EXPECT_EQ(rollup->resident, 5120u * 1024);
  EXPECT_EQ(rollup->proportional, 2048u * 1024);
  EXPECT_EQ(rollup->shared, 3072u * 1024);
  EXPECT_EQ(rollup->privateBytes, 2048u * 1024);
  EXPECT_EQ(rollup->swapped, 256u * 1024);
  EXPECT_EQ(parsePrivateMemory(kRollup), 2048u * 1024);
  // Huge pages of hugetlbfs count as private too where the kernel tells them.
  EXPECT_EQ(parsePrivateMemory(std::string(kRollup) + "Private_Hugetlb:   2048 kB\n"),
            4096u * 1024);
}

TEST(SmapsRollup, BrokenTextsAreRefused) {
  // Most rows add one line to this good text, so that line is the reason for the refusal. The
  // large figure is 2 to the power of 54; times 1024 it is exactly 2 to the power of 64, one more
  // than fits.
  const std::string rollup = kRollup;
  const std::vector<std::string> broken = {
      "",                                                 // a kernel thread's: nothing
      rollup.substr(0, rollup.find("Rss")),               // cut off before the figures
      rollup + "Private_Dirty:      12 MB\n",             // another unit
      rollup + "Private_Dirty:     -12 kB\n",             // negative
      rollup + "Private_Dirty:      1x kB\n",             // no number
      rollup + "Private_Dirty:  18014398509481984 kB\n",  // more bytes than 64 bits hold
      rollup + "no colon here\n",
      "Rss:                5120 kB\n",  // no header line
  };
  for (const std::string& text : broken) EXPECT_FALSE(parseSmapsRollup(text)) << text;
  // Lines of keys it does not use are left alone, whatever they hold.
  EXPECT_TRUE(parseSmapsRollup(rollup + "VmFlags: rd wr mr mw me ac sd\nTHPeligible:    0\n"));
}

// The text is in address order, but the result is sorted by resident size: 900, 200, 4 and 0 kB.
// Figures belong to the mapping line above them, and a mapping without figures counts as 0. The
// deleted mark stays in the path here.
TEST(Smaps, MappingsLargestResidentFirst) {
  const std::string text =
      "00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/dbus-daemon\n"
      "Size:                328 kB\n"
      "Rss:                 200 kB\n"
      "Private_Clean:         8 kB\n"
      "Private_Dirty:         0 kB\n"
      "VmFlags: rd ex mr mw me dw\n"
      "01d21000-01d42000 rw-p 00000000 00:00 0           [heap]\n"
      "Size:                132 kB\n"
      "Rss:                 900 kB\n"
      "Private_Dirty:       900 kB\n"
      "7f0000000000-7f0000001000 rw-s 00000000 00:05 42  /memfd:a b) c (deleted)\n"
      "Rss:                   4 kB\n"
      "7f0000002000-7f0000003000 ---p 00000000 00:00 0 \n";
  const auto mappings = parseSmapsMappings(text);
  ASSERT_TRUE(mappings);
  ASSERT_EQ(mappings->size(), 4u);
  EXPECT_EQ((*mappings)[0].path, "[heap]");
  EXPECT_EQ((*mappings)[0].resident, 900u * 1024);
  EXPECT_EQ((*mappings)[0].privateBytes, 900u * 1024);
  // The heap's range, 01d42000 - 01d21000, is 0x21000 bytes, the same 132 kB that its Size line
  // tells.
  EXPECT_EQ((*mappings)[0].size, 0x21000u);
  EXPECT_EQ((*mappings)[1].path, "/usr/bin/dbus-daemon");
  EXPECT_EQ((*mappings)[1].permissions, "r-xp");
  EXPECT_EQ((*mappings)[1].privateBytes, 8u * 1024);
  EXPECT_EQ((*mappings)[2].path, "/memfd:a b) c (deleted)");
  EXPECT_EQ((*mappings)[3].path, "");
  EXPECT_EQ((*mappings)[3].resident, 0u);

  EXPECT_FALSE(parseSmapsMappings("Rss: 4 kB\n"));  // a figure before any mapping
  EXPECT_FALSE(parseSmapsMappings("00400000-0040 r-xp 00000000 08:02 1 /x\n"));  // end < start
  EXPECT_FALSE(parseSmapsMappings("00400000-00452000 r-x 00000000 08:02 1 /x\n"));
  EXPECT_FALSE(parseSmapsMappings("00400000-00452000 r-xp 00000000 08:02 1 /x\nRss: 4 MB\n"));
  // An empty text is a valid list without mappings, whereas the rollup parser refuses one.
  EXPECT_TRUE(parseSmapsMappings("")->empty());
}

// Seven mappings give four files: the two of prog merge, and the stack and the nameless mapping
// are no files. One executable mapping is enough to make a file a Module, even when, as with prog,
// its first mapping is read-only. The deleted mark is removed, but the kernel's \012 for a line
// feed is left as written.
TEST(MappedFiles, DistinctFilesCodeAsModules) {
  const std::string text =
      "00400000-00401000 r--p 00000000 08:02 10 /usr/bin/prog\n"
      "00401000-00402000 r-xp 00001000 08:02 10 /usr/bin/prog\n"
      "7f0000000000-7f0000001000 r--p 00000000 08:02 11 /usr/share/locale/de/LC_MESSAGES/x.mo\n"
      "7f0000001000-7f0000002000 r-xp 00000000 08:02 12 /usr/lib/libold.so (deleted)\n"
      "7f0000002000-7f0000003000 rw-p 00000000 00:00 0 [stack]\n"
      "7f0000003000-7f0000004000 rw-p 00000000 00:00 0\n"
      "7f0000004000-7f0000005000 r--p 00000000 08:02 13 /tmp/with\\012newline\n";
  const auto files = parseMappedFiles(text);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 4u);
  EXPECT_EQ((*files)[0].path, "/usr/bin/prog");
  EXPECT_EQ((*files)[0].kind, HeldFileKind::Module);
  EXPECT_EQ((*files)[1].kind, HeldFileKind::MappedFile);
  EXPECT_EQ((*files)[2].path, "/usr/lib/libold.so");
  EXPECT_EQ((*files)[2].kind, HeldFileKind::Module);
  EXPECT_EQ((*files)[3].path, "/tmp/with\\012newline");
  EXPECT_FALSE(parseMappedFiles("garbage\n"));
  EXPECT_FALSE(parseMappedFiles("00400000-00401000 r--p 00000000 08:02\n"));  // cut off
}

}  // namespace
}  // namespace platform::linuxos

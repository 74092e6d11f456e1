// SPDX-License-Identifier: MIT
#include "platform/linux/dpkg_database.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::linuxos::DpkgDatabase;
using platform::linuxos::DpkgPackage;

// Builds one control paragraph for a status file. The blank line at its end closes the paragraph,
// so results can be joined with + and still parse as separate packages. `more` is passed without a
// final line break because one is added here, and when it is empty nothing is inserted: a stray
// blank line would split the paragraph.
std::string stanza(const std::string& package, const std::string& status,
                   const std::string& more = "") {
  return "Package: " + package + "\nStatus: " + status + "\n" + (more.empty() ? "" : more + "\n") +
         "\n";
}

// Keeps the parser's order, so comparing the result with a list of names checks the order of the
// packages as well as which ones were accepted.
std::vector<std::string> names(const std::vector<DpkgPackage>& packages) {
  std::vector<std::string> names;
  for (const DpkgPackage& p : packages) names.push_back(p.name);
  return names;
}

// A database that looks like a merged-/usr Debian system, with the damage real ones collect.
class DpkgTree : public ::testing::Test {
 protected:
  // Writes the tree before each test body, so a test can still change it before it builds its
  // DpkgDatabase. Each stanza stands for one condition, and the list file of the same name below
  // supplies the paths that the lookups then use.
  void SetUp() override {
    // The order of the stanzas matters: bash comes before tool, and both list /usr/share/doc/bash.
    // The bash stanza also carries a folded Description, including the " ." line that stands for
    // an empty one.
    dir_.write("dpkg/status",
               stanza("bash", "install ok installed",
                      "Priority: required\n"
                      "Maintainer: Matthias Klose <doko@debian.org>\n"
                      "Architecture: amd64\n"
                      "Version: 5.2.15-2+b8\n"
                      "Description: GNU Bourne Again SHell\n"
                      " Bash is an sh-compatible command language interpreter.\n"
                      " .\n"
                      " It is intended to conform to the POSIX standard.\n"
                      "Homepage: http://tiswww.case.edu/php/chet/bash/bashtop.html") +
                   stanza("libfoo1", "install ok installed",
                          "Architecture: amd64\nMulti-Arch: same\nVersion: 1.0") +
                   stanza("tool", "hold ok installed", "Architecture: amd64") +
                   stanza("gone", "deinstall ok config-files", "Architecture: amd64") +
                   stanza("damaged", "install ok installed", "Architecture: all") +
                   stanza("linked", "install ok installed", "Architecture: all") +
                   stanza("nolist", "install ok installed", "Architecture: all") +
                   stanza("piped", "install ok installed", "Architecture: all"));
    // The program is listed under /bin although the tests also ask for /usr/bin/bash, so the two
    // spellings have to be brought together by the lookup, not by the list.
    dir_.write("dpkg/info/bash.list", "/.\n/bin\n/bin/bash\n/usr/share/doc/bash\n");
    // For this package the list's file name carries the architecture, while the package's name in
    // the status file does not. The lookup must still report plain "libfoo1".
    dir_.write("dpkg/info/libfoo1:amd64.list", "/usr/lib/x86_64-linux-gnu/libfoo.so.1\n");
    dir_.write("dpkg/info/tool.list", "/usr/sbin/tool\n/usr/share/doc/bash\n");
    dir_.write("dpkg/info/gone.list", "/usr/bin/gone\n");
    // The `s` suffix makes this a std::string of the literal's full length. Without it the text
    // would end at the NUL and the later lines would never reach the file. The damaged first line
    // must be dropped whole: cutting it at the NUL would invent an owner for /usr/bin/da.
    dir_.write("dpkg/info/damaged.list", "/usr/bin/da\0maged\nrelative/path\n\n/usr/bin/intact\n"s);
    // The list names the file under real/, whereas the test asks for it through the link/ folder,
    // so a match needs the symbolic link resolved.
    dir_.write("dpkg/info/linked.list", dir_.file("real/prog") + "\n");
    fs::create_directories(dir_.file("dpkg/info/nolist.list"));             // a folder, not a file
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A reader
    // that opens list files without checking their type would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(dir_.file("dpkg/info/piped.list").c_str(), 0600), 0);  // would block
    // The file has to exist for link/prog to resolve to a real path; an entry in the list would
    // not be enough for that.
    dir_.write("real/prog", "");
    fs::create_directory_symlink(dir_.file("real"), dir_.file("link"));
    dir_.write("doc/bash/copyright",
               "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
               "Files: *\nCopyright: (C) 1987-2022 Free Software Foundation, Inc.\n");
    dir_.write("doc/tool/copyright", std::string(70 * 1024, '.') + "\nCopyright 2000 Late\n");
  }

  testsupport::TempDir dir_;
};

// Asks for files under many spellings and then checks the fields of one record. The table covers
// merged folders, dots and doubled slashes, symbolic links, shared paths and input that is no
// absolute path; for the last kind the answer is null, not an error.
TEST_F(DpkgTree, FindsTheOwnerUnderEverySpelling) {
  // Both roots point into the temporary tree, so the result does not depend on the packages
  // installed on the machine that runs the test.
  const DpkgDatabase db(dir_.file("dpkg"), dir_.file("doc"));
  struct Case {
    std::string path;
    std::string owner;  // empty: no package
  };
  const std::vector<Case> cases = {
      {"/bin/bash", "bash"},
      {"/usr/bin/bash", "bash"},  // listed as /bin/bash
      {"/usr/bin/../bin//bash", "bash"},
      {"/sbin/tool", "tool"},  // listed as /usr/sbin/tool; held packages are installed
      {"/usr/lib/x86_64-linux-gnu/libfoo.so.1", "libfoo1"},  // from libfoo1:amd64.list
      {"/usr/share/doc/bash", "bash"},                       // two owners: the first one's
      {"/usr/bin/gone", ""},                                 // config files only
      {"/usr/bin/intact", "damaged"},  // after a line with a NUL and lines that are no paths
      {"/usr/bin/da", ""},
      {"relative/path", ""},
      {dir_.file("link/prog"), "linked"},  // by its canonical path
      {"bash", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // A null pointer means no owner. It is mapped to an empty string so that one table column can
    // express both outcomes.
    const DpkgPackage* owner = db.packageOwning(c.path);
    EXPECT_EQ(owner == nullptr ? "" : owner->name, c.owner) << c.path;
  }

  const DpkgPackage* bash = db.packageOwning("/bin/bash");
  // Stops the test here if the lookup fails, since the lines below dereference the pointer.
  ASSERT_NE(bash, nullptr);
  EXPECT_EQ(bash->maintainer, "Matthias Klose <doko@debian.org>");
  EXPECT_EQ(bash->version, "5.2.15-2+b8");
  EXPECT_EQ(bash->summary, "GNU Bourne Again SHell");
  EXPECT_EQ(bash->homepage, "http://tiswww.case.edu/php/chet/bash/bashtop.html");
  // The stanza spells this field "Priority"; the lookup by name ignores case.
  EXPECT_EQ(bash->field("PRIORITY"), "required");
  // The full field keeps its line structure: each continuation line loses its one leading space,
  // and the "." line stays as a dot. The summary checked above is just the first line of this same
  // field.
  EXPECT_EQ(bash->field("Description"),
            "GNU Bourne Again SHell\n"
            "Bash is an sh-compatible command language interpreter.\n.\n"
            "It is intended to conform to the POSIX standard.");
  // A field the stanza lacks reads as an empty string.
  EXPECT_EQ(bash->field("Essential"), "");

  EXPECT_EQ(db.copyrightLine(*bash), "Copyright (C) 1987-2022 Free Software Foundation, Inc.");
  // Only the first 64 KiB are read.
  EXPECT_EQ(db.copyrightLine(*db.packageOwning("/sbin/tool")), "");
  EXPECT_EQ(db.copyrightLine(*db.packageOwning("/usr/lib/x86_64-linux-gnu/libfoo.so.1")), "");
}

// The list files are still there, so this shows that a list alone does not make a package:
// ownership needs an installed entry in the status file.
TEST_F(DpkgTree, WithoutStatusNothingIsOwned) {
  fs::remove(dir_.file("dpkg/status"));
  const DpkgDatabase db(dir_.file("dpkg"), dir_.file("doc"));
  EXPECT_EQ(db.packageOwning("/bin/bash"), nullptr);
}

// Diversions: postgresql-common diverts libpq-dev's pg_config and installs its own; dash
// diverts /bin/sh (listed under the other merged-/usr spelling); the administrator diverted
// openssl.cnf locally. Both packages list /usr/bin/pg_config, in either order.
class DpkgDiversions : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter swaps the two packages that both list /usr/bin/pg_config. For an ordinary shared
  // path the first package wins, so running both orders shows that the diversion decides here and
  // not the position in the status file.
  void SetUp() override {
    const std::string libpq = stanza("libpq-dev", "install ok installed", "Architecture: amd64");
    const std::string common =
        stanza("postgresql-common", "install ok installed", "Architecture: all");
    dir_.write("dpkg/status", (GetParam() ? libpq + common : common + libpq) +
                                  stanza("dash", "install ok installed", "Architecture: amd64") +
                                  stanza("bash", "install ok installed", "Architecture: amd64") +
                                  stanza("openssl", "install ok installed", "Architecture: amd64"));
    dir_.write("dpkg/info/libpq-dev:amd64.list", "/usr/bin\n/usr/bin/pg_config\n");
    // The checksum file names its paths without the leading slash, while the lists and the lookups
    // have one. The two packages get different checksums for the same path, so taking the wrong
    // package's file shows up as a wrong value.
    dir_.write("dpkg/info/libpq-dev:amd64.md5sums",
               "0123456789abcdef0123456789abcdef  usr/bin/pg_config\n");
    dir_.write("dpkg/info/postgresql-common.list", "/usr/bin\n/usr/bin/pg_config\n");
    dir_.write("dpkg/info/postgresql-common.md5sums",
               "fedcba9876543210fedcba9876543210  usr/bin/pg_config\n");
    // dash and bash both list /bin/sh, and the diversion names dash as the diverter. That leaves
    // bash as the owner of the renamed file.
    dir_.write("dpkg/info/dash:amd64.list", "/bin/dash\n/bin/sh\n");
    dir_.write("dpkg/info/bash:amd64.list", "/bin/bash\n/bin/sh\n");
    dir_.write("dpkg/info/openssl:amd64.list", "/usr/lib/ssl/openssl.cnf\n");
    // The file consists of groups of three lines: the diverted path, the name the original file is
    // moved to, and the diverting package. A ":" in the third line marks a local diversion, which
    // has no package.
    dir_.write("dpkg/diversions",
               "/usr/bin/pg_config\n/usr/bin/pg_config.libpq-dev\npostgresql-common\n"
               "/bin/sh\n/bin/sh.distrib\ndash\n"
               "/usr/lib/ssl/openssl.cnf\n/usr/lib/ssl/openssl.cnf.distrib\n:\n");
  }
  testsupport::TempDir dir_;
};

TEST_P(DpkgDiversions, ADivertedPathIsTheDivertersAndTheRenamedFileTheOriginals) {
  const DpkgDatabase db(dir_.file("dpkg"), dir_.file("doc"));
  struct Case {
    std::string path;
    std::string owner;       // empty: no package
    std::string listedPath;  // as the owner lists it
  };
  // No list contains a renamed path, so it is found by going back through the diversion.
  // /usr/bin/sh.distrib is the other spelling of /bin/sh.distrib, which stands for /bin/sh; dash
  // is the diverter, so the file belongs to bash, and the listed path is the original /bin/sh.
  const std::vector<Case> cases = {
      {"/usr/bin/pg_config", "postgresql-common", "/usr/bin/pg_config"},
      {"/usr/bin/pg_config.libpq-dev", "libpq-dev", "/usr/bin/pg_config"},
      {"/bin/pg_config.libpq-dev", "libpq-dev", "/usr/bin/pg_config"},  // the other spelling
      {"/bin/sh", "dash", "/bin/sh"},
      {"/usr/bin/sh", "dash", "/bin/sh"},
      {"/usr/bin/sh.distrib", "bash", "/bin/sh"},
      {"/usr/lib/ssl/openssl.cnf", "", ""},  // a local diversion: the administrator's file
      {"/usr/lib/ssl/openssl.cnf.distrib", "openssl", "/usr/lib/ssl/openssl.cnf"},
      {"/bin/dash", "dash", "/bin/dash"},
  };
  for (const Case& c : cases) {
    // The answer holds the package together with the path under which that package lists the file.
    // The second part is needed because a renamed file appears in no list or checksum file under
    // its present name.
    const auto owned = db.fileOwning(c.path);
    EXPECT_EQ(owned ? owned->package->name : "", c.owner) << c.path;
    EXPECT_EQ(owned ? owned->listedPath : "", c.listedPath) << c.path;
  }
  // Each file is checked against the checksum of the package whose file it is.
  const auto diverting = db.fileOwning("/usr/bin/pg_config");
  const auto renamed = db.fileOwning("/usr/bin/pg_config.libpq-dev");
  // Both answers are dereferenced below, so a failed lookup has to end the test at this point.
  ASSERT_TRUE(diverting && renamed);
  // Both answers carry the same listed path, /usr/bin/pg_config, so the package alone selects the
  // checksum.
  EXPECT_EQ(db.listedMd5(*diverting->package, diverting->listedPath),
            "fedcba9876543210fedcba9876543210");
  EXPECT_EQ(db.listedMd5(*renamed->package, renamed->listedPath),
            "0123456789abcdef0123456789abcdef");
}

// Bool() yields false and true, so each test of the fixture runs twice: with false
// postgresql-common comes first in the status file, with true libpq-dev does.
INSTANTIATE_TEST_SUITE_P(EitherPackageOrder, DpkgDiversions, ::testing::Bool());

// Feeds text straight to the parser, without files. The rule under test is that a damaged group is
// dropped as a unit of three lines, so the good group after it is still read in step.
TEST(DpkgDiversionFile, HostileText) {
  using D = DpkgDatabase::Diversion;
  struct Case {
    const char* what;
    std::string text;
    std::vector<D> expected;
  };
  // The one good group, used as the expected value in most cases; `pgText` below is the same group
  // as file text.
  const D pg{"/usr/bin/pg_config", "/usr/bin/pg_config.libpq-dev", "postgresql-common"};
  const std::string pgText =
      "/usr/bin/pg_config\n/usr/bin/pg_config.libpq-dev\npostgresql-common\n";
  // Cutting 8 characters removes "-common" and the line break, leaving "postgresql", which looks
  // like a valid package name. Only the missing line break shows that the file was cut, so a group
  // counts only when its third line is terminated. The three empty lines form one bad group and
  // keep the count in step. The path of 100000 slashes is kept as it is, neither shortened nor
  // folded to "/", although a plain "/" is refused.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"one group", pgText, {pg}},
      {"a local diversion", "/etc/a\n/etc/a.orig\n:\n", {{"/etc/a", "/etc/a.orig", ""}}},
      {"without the last line break", pgText.substr(0, pgText.size() - 1), {}},
      {"cut in the middle of the package name", pgText.substr(0, pgText.size() - 8), {}},
      {"two lines of a group", "/usr/bin/a\n/usr/bin/a.orig\n", {}},
      {"one group and one line more", pgText + "/usr/bin/b\n", {pg}},
      {"one group and two lines more", pgText + "/usr/bin/b\n/usr/bin/b.x\n", {pg}},
      {"a relative path, then a good group", "a\n/a.orig\npkg\n" + pgText, {pg}},
      {"a package name with a slash", "/a\n/a.x\n../../etc\n" + pgText, {pg}},
      {"an empty package name", "/a\n/a.x\n\n" + pgText, {pg}},
      {"a NUL in a path", "/a\0b\n/a.x\npkg\n"s + pgText, {pg}},
      {"carriage returns", "/a\r\n/a.x\r\npkg\r\n" + pgText, {pg}},
      {"the same path twice", "/a\n/a\npkg\n" + pgText, {pg}},
      {"a diverted path twice: the first counts", pgText + "/usr/bin/pg_config\n/x\nother\n", {pg}},
      {"empty lines", "\n\n\n" + pgText, {pg}},
      {"a root path", "/\n/x\npkg\n" + pgText, {pg}},
      {"long lines",
       std::string(100000, '/') + "\n/x\npkg\n" + pgText,
       {{std::string(100000, '/'), "/x", "pkg"}, pg}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DpkgDatabase::parseDiversions(c.text), c.expected) << c.what;
  }
}

// Each case lists the packages that must survive. A bad line costs just that line, whereas a
// missing or unacceptable name, status or architecture costs the whole stanza.
TEST(DpkgStatus, HostileStanzas) {
  const std::string ok = "Status: install ok installed\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> installed;
  };
  // The status must be three words ending in "installed": "inst" is cut off, "half-installed" is
  // another word, and a fourth word spoils the match. Names and architectures become parts of file
  // names below info/, so those that would lead out of the folder are refused. In the binary case
  // "\x7f" and "ELF" are separate literals because a hex escape takes in as many hex digits as
  // follow, and E is one.
  const std::vector<Case> cases = {
      {"end of file without newline", "Package: a\nStatus: install ok installed", {"a"}},
      {"truncated in the status", "Package: a\nStatus: install ok inst", {}},
      {"no package", "Version: 1\n" + ok, {}},
      {"no status", "Package: a\nVersion: 1\n", {}},
      {"config files only", stanza("a", "deinstall ok config-files"), {}},
      {"half installed", stanza("a", "install reinstreq half-installed"), {}},
      {"status with a fourth word", stanza("a", "install ok installed extra"), {}},
      {"line without colon", "Package: a\nno colon here\n" + ok, {"a"}},
      {"continuation before any field", " stray\n\tmore\nPackage: a\n" + ok, {"a"}},
      {"blank-only line separates", "Package: a\n" + ok + " \t \nPackage: b\n" + ok, {"a", "b"}},
      {"name that leaves info/", stanza("../../etc/passwd", "install ok installed"), {}},
      {"architecture that leaves info/",
       stanza("a", "install ok installed", "Architecture: ../x"),
       {}},
      {"field name with blanks", "Package: a\nSta tus: install ok installed\n", {}},
      {"huge line",
       "Package: a\n" + ok + "Description: " + std::string(1 << 20, 'x') + "\n",
       {"a"}},
      {"huge continuation",
       "Package: a\n" + ok + "Description: x\n" + std::string(20000, ' ') + std::string(70000, 'y'),
       {"a"}},
      {"binary garbage",
       "\x7f"
       "ELF\0\0\x01\xff\xfe\n\0\0\n\nPackage: a\n"s +
           ok + "\n\xff\xff:\n",
       {"a"}},
      {"NUL in the name", "Package: a\0b\n"s + ok, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(DpkgDatabase::parseStatus(c.text)), c.installed) << c.what;
  }
  // The oversized value is 1 << 20 = 1048576 characters long and stands between two short fields,
  // so the checks can tell whether the loss stays limited to that one field.
  const auto huge = DpkgDatabase::parseStatus("Package: a\n" + ok + "Version: 1\nDescription: " +
                                              std::string(1 << 20, 'x') + "\nHomepage: h\n");
  // Guards the indexing below, which would be undefined on an empty result.
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_EQ(huge[0].version, "1");
  EXPECT_EQ(huge[0].summary, "");  // dropped, not cut
  // The field after the oversized line is still read, so parsing picks up again at the next line
  // break.
  EXPECT_EQ(huge[0].homepage, "h");
}

TEST(DpkgCopyright, firstCopyrightLine) {
  struct Case {
    std::string text;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"Format: x\n\nFiles: *\nCopyright: (C) 1987-2022 Free Software Foundation, Inc.\n"
       "License: GPL-3+\n\nFiles: debian/*\nCopyright: 2001 Someone Else\n",
       "Copyright (C) 1987-2022 Free Software Foundation, Inc."},
      {"Files: *\nCopyright:\n 2001-2004 Jane Doe <jd@example.org>\n 2005 John Roe\n",
       "Copyright 2001-2004 Jane Doe <jd@example.org>"},
      {"Files: *\nCopyright:\nLicense: MIT\n\nCopyright: 2009 Later\n", "Copyright 2009 Later"},
      {"Files: *\nCopyright: Portions Copyright (c) 1996-2019, PostgreSQL Global Development "
       "Group\n",
       "Portions Copyright (c) 1996-2019, PostgreSQL Global Development Group"},
      {"This package was debianized by someone.\n\nCOPYRIGHT STATEMENTS AND LICENSING TERMS\n"
       "Copyright holders of new code should use this statement\n"
       "    Copyright (C) 1991-2015 Free Software Foundation, Inc.\n",
       "Copyright (C) 1991-2015 Free Software Foundation, Inc."},
      {"Copyrights: none\ncopyright notice that is included\nCopyright 1989, 1998  The Open "
       "Group\n",
       "Copyright 1989, 1998  The Open Group"},
      {"Copyright \xC2\xA9 2001,2003 Keith Packard\r\n",
       "Copyright \xC2\xA9 2001,2003 Keith Packard"},
      {"Copyright(C) 2002 Aleksey Sanin.\n", "Copyright(C) 2002 Aleksey Sanin."},
      {"Copyrighted 2001 by nobody\nCopyright \xA9 2003 Jos\xE9\n", "Copyright \xA9 2003 Jos\xE9"},
      {"  \xC2\xA9 2010 The Authors\n", "\xC2\xA9 2010 The Authors"},
      {"the copyright owner that is granting the License\n"
       "GNU Binutils is Copyright (C) 1990-2023 Free Software Foundation, Inc.\n",
       "GNU Binutils is Copyright (C) 1990-2023 Free Software Foundation, Inc."},
      {" * Copyright 1987, 1988  The Open Group\n", "Copyright 1987, 1988  The Open Group"},
      {"Copyright by the Regents of the University\n",
       "Copyright by the Regents of the University"},
      {"License: GPL-2\n This program is free software.\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DpkgDatabase::firstCopyrightLine(c.text), c.line) << c.text;
  }
}

TEST(DpkgCopyright, UpstreamHolder) {
  // The final blank line closes the header paragraph, so whatever a case appends starts a new
  // paragraph.
  const std::string format =
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
      "Upstream-Name: x\n\n";
  struct Case {
    std::string text;
    std::string holder;
  };
  // Symbols, years and addresses are stripped from the statement, but "3Com" keeps its digit
  // because that is no year. A control character ends the name. Names are limited to 200 bytes
  // without splitting a character: 199 letters plus the two-byte \xC3\xA9 would make 201, so that
  // last character is left out whole and 199 bytes remain. A contact that is just an address or a
  // link names nobody, and the search goes on to the files' paragraphs.
  const std::vector<Case> cases = {
      {format + "Files: *\nCopyright: (C) 1987-2022 Free Software Foundation, Inc.\n"
                "License: GPL-3+\n\nFiles: debian/*\nCopyright: 2001 Someone Else\n",
       "Free Software Foundation, Inc."},
      // Paragraphs of other files come first; the one of "*" is still the upstream's.
      {format + "Files: src/vendor/*\nCopyright: 2010 Vendor\n\n"
                "Files: debian/* *\nCopyright:\n 2001-2004, 2007 Jane Doe <jd@example.org>\n"
                " 2005 John Roe\n",
       "Jane Doe"},
      {format + "Files: *\nCopyright: Copyright \xC2\xA9 1999\xE2\x80\x93"
                "2003 by The Authors\n",
       "The Authors"},
      {format + "Files: *\r\nCopyright: 2001 -05, 2010 Keith Packard\r\n", "Keith Packard"},
      {format + "Files: *\nCopyright: 3Com Corporation\n", "3Com Corporation"},
      {format + "Files: *\nCopyright: 2001 Jane Doe\r\x1b[2J and friends\n", "Jane Doe"},
      {format + "# a comment\nFiles: *\nLicense: MIT\nCopyright:\n .\n 2020 Late Holder\n",
       "Late Holder"},
      // An early draft's header field: "Format-" and a suffix.
      {"Format-Draft: http://dep.debian.net/deps/dep5/\n\n"
       "Files: *\nCopyright: 2008, Old Format Ltd.\n",
       "Old Format Ltd."},
      // Nothing usable: the maintainer stands in.
      {format + "Files: *\nCopyright: no-info-found\n\nFiles: b\nCopyright: 2001 B\n", ""},
      {format + "Files: *\nCopyright: 1999, 2000\n", ""},
      {format + "Files: *\nLicense: MIT\n", ""},
      {format + "Files: debian/*\nCopyright: 2001 Packager\n", ""},
      // Texts that are not machine-readable: their first "Copyright years holder" line.
      {"Files: *\nCopyright: 2001 Not Machine Readable\n", "Not Machine Readable"},
      {"This package was debianized by someone.\n\nFiles: *\nCopyright: 2001 Prose\n", "Prose"},
      {"This is the Debian GNU/Linux prepackaged version of GNU make.\n\n"
       "Copyright: GPL, see below\n"  // no years: no statement of a holder
       "Upstream copyright:\n\n"
       "  Copyright (C) 1988-2023 Free Software Foundation, Inc.\n"
       "  Copyright (C) 2000 Someone Later\n",
       "Free Software Foundation, Inc."},
      {" * Copyright (c) 1991, 1993\n *\tThe Regents of the University of California.  All "
       "rights reserved.\n * Copyright (c) 1997 Christos Zoulas.  All rights reserved.\n",
       "The Regents of the University of California."},  // the holder after wrapped years
      {"GCC is Copyright (C) 1986, 1987,\n1988, 2019\nFree Software Foundation, Inc.\n\n"
       "Copyright (C) 2001 Later\n",
       "Free Software Foundation, Inc."},
      {"Copyright (C) 1999,\n\nCopyright (C) 2000 After A Blank Line\n", "After A Blank Line"},
      {"Copyright \xC2\xA9 2008-present Jane Doe <jd@example.org>, John Roe\n", "Jane Doe"},
      {"Copyright is held by the authors.\nCopyright (C) 1999 Real Holder\n", "Real Holder"},
      {"No copyright line at all.\n", ""},
      // The header's Upstream-Contact names the maker when it names someone.
      // (An Upstream-Contact in a paragraph after the header's is no header field.)
      {format + "Upstream-Contact: Jane Doe <jd@example.org>\n\n"
                "Files: *\nCopyright: 2001 Somebody Else\n",
       "Somebody Else"},
      {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: x\nUpstream-Contact: Jane Doe <jd@example.org>\n\n"
       "Files: *\nCopyright: 2001 Somebody Else\n",
       "Jane Doe"},
      {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Contact:\n The X Project <x@example.org>\n https://x.example.org/\n\n"
       "Files: *\nCopyright: 2001 Somebody Else\n",
       "The X Project"},
      {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Contact: bug-x@example.org\n\nFiles: *\nCopyright: 2001 Holder Inc.\n",
       "Holder Inc."},
      {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Contact: <bug-x@example.org>\n\nFiles: *\nCopyright: 2001 Holder Inc.\n",
       "Holder Inc."},
      {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Contact: https://github.com/x/x/issues\n\nFiles: *\nCopyright: 2001 H\n",
       "H"},
      // The shapes real files have.
      {format + "Files:\n *\nCopyright: 2001 Patterns On The Next Line\n",
       "Patterns On The Next Line"},
      {format + "Files: debian/*\n *\nCopyright: 2001 Second Pattern Line\n",
       "Second Pattern Line"},
      {format + "Files: *\nCopyright: 1999-2004,\n 2005-2007 Wrapped Holder\n", "Wrapped Holder"},
      {format + "Files: *\nCopyright: 2008\tTabbed Holder\n", "Tabbed Holder"},
      {format + "Files: *\nCopyright: 2008-present Ongoing Ltd.\n", "Ongoing Ltd."},
      {format + "Files: *\nCopyright: 2001 Jane Doe <jd@example.org>, John Roe <jr@example.org>\n",
       "Jane Doe"},
      {format + "Files: *\nCopyright: 2001 Jane <jd@example.org> and John Doe\n",
       "Jane and John Doe"},
      {format + "Files: *\nCopyright: 1990 The Regents of the University of California.  All "
                "rights reserved.\n",
       "The Regents of the University of California."},
      {format + "Files: *\nCopyright: 2001 ALL RIGHTS RESERVED Acme\n", "Acme"},
      {format + "Files: *\nCopyright: All rights reserved.\n", ""},
      {format + "Files: *\nCopyright: 2001 " + std::string(300, 'x') + "\n", std::string(200, 'x')},
      {format + "Files: *\nCopyright: 2001 " + std::string(199, 'x') + "\xC3\xA9\n",
       std::string(199, 'x')},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DpkgDatabase::upstreamHolder(c.text), c.holder) << c.text;
  }
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file, so callers that need the difference must check for it.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `argv` (no shell) and gives its exit status; -1 when it could not be run.
int run(const std::vector<std::string>& argv) {
  // The pointers refer to the strings in `argv`, which therefore must stay unchanged until the
  // spawn has returned. The cast is there because posix_spawn takes an array of non-const char
  // pointers, and the null at the end marks where the array stops.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Discards the child's error output, so a failed trial import leaves no traceback in the test
  // log. Standard output is still shared with the test.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument must be a path to the program. It
  // returns an error number directly, with 0 for success.
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // Waiting also reaps the child. A child ended by a signal has no exit status and is reported as
  // -1, like one that never started.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// python3-debian's parser of machine-readable copyright files as the oracle: over this machine's
// copyright files, the maker we read from each file is the one we read from the fields that
// parser found (the header's Upstream-Contact, the Copyright of the first Files paragraph of
// "*"), so the paragraphs, continuation lines and comments are read as the format says.
TEST(DpkgCopyright, AgreesWithPythonDebianOverThisMachinesFiles) {
  const std::string python = "/usr/bin/python3";
  // A missing interpreter gives -1 and a missing module a non-zero status, so either one skips the
  // test.
  if (run({python, "-c", "import debian.copyright"}) != 0) {
    GTEST_SKIP() << "python3-debian is not installed";
  }
  std::vector<std::string> files;
  // With an error code the iterator does not throw: a missing folder simply yields no entries, and
  // the test is then skipped below.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/share/doc", error)) {
    const std::string file = entry.path().string() + "/copyright";
    std::error_code typeError;
    if (fs::is_regular_file(file, typeError)) files.push_back(file);
  }
  // Directory order is unspecified; sorting keeps the oracle's input and the reported differences
  // in the same order from run to run.
  std::sort(files.begin(), files.end());
  if (files.empty()) GTEST_SKIP() << "no copyright files on this machine";
  testsupport::TempDir out;
  // The script gets the output folder first and then the files to read. It leaves index.tsv and
  // one text file per index entry in that folder.
  std::vector<std::string> argv{
      python, std::string(TM_SOURCE_DIR) + "/tests/platform/linux/copyright_oracle.py", out.path()};
  argv.insert(argv.end(), files.begin(), files.end());
  ASSERT_EQ(run(argv), 0);
  std::istringstream index(fileText(out.file("index.tsv")));
  int compared = 0;
  int agreed = 0;
  std::ostringstream differences;
  for (std::string line; std::getline(index, line);) {
    // An index line is the stem of the oracle's text file, a tab, and the path of the original.
    // Splitting at the first tab leaves any later one as part of the path.
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string path = line.substr(tab + 1);
    // The same function reads both texts, the original file and the one rebuilt from the parser's
    // fields. Rules for trimming a name thus apply to both sides, and a difference points at how
    // paragraphs and fields were read.
    const std::string ours = DpkgDatabase::upstreamHolder(fileText(path));
    const std::string oracle =
        DpkgDatabase::upstreamHolder(fileText(out.file(line.substr(0, tab) + ".txt")));
    ++compared;
    if (ours == oracle) {
      ++agreed;
    } else {
      // Differences are collected instead of ending the loop, so one run shows all the files that
      // disagree.
      differences << "  " << path << ": ours \"" << ours << "\", python3-debian's \"" << oracle
                  << "\"\n";
    }
  }
  std::cout << "copyright makers agreeing with python3-debian: " << agreed << " of " << compared
            << " machine-readable files (" << files.size() << " copyright files)\n"
            << differences.str();
  // Without this check an empty index would pass, since 0 of 0 files agree.
  ASSERT_GT(compared, 0);
  EXPECT_EQ(agreed, compared) << differences.str();
}

TEST(DpkgCopyright, TheToolsOwnPackageNamesItsMaker) {
  const std::string text = fileText(std::string(TM_SOURCE_DIR) + "/packaging/debian/copyright");
  // Separates a missing or empty file from one whose holder is read wrongly; both would otherwise
  // appear as a wrong name below.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(DpkgDatabase::upstreamHolder(text), "Morvane");
}

// Covers the fallback name taken from a Maintainer field. It must never show an address, so a
// value that is nothing but an address gives an empty name.
TEST(DpkgMaintainer, NameWithoutAddress) {
  // Quotes around a name are removed but the comma inside them stays, and outer blanks are
  // trimmed. In the form with the address first, the name is taken from the parentheses. Text
  // without any address is returned as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Matthias Klose <doko@debian.org>", "Matthias Klose"},
      {"  \"Doe, Jane\" <jd@example.org>  ", "Doe, Jane"},
      {"jd@example.org (Jane Doe)", "Jane Doe"},
      {"Debian QA Group", "Debian QA Group"},
      {"<jd@example.org>", ""},
      {"", ""},
  };
  for (const auto& [maintainer, name] : cases) {
    EXPECT_EQ(DpkgDatabase::maintainerName(maintainer), name) << maintainer;
  }
}

}  // namespace

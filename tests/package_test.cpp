// The Debian package of make package, made by cpack from this build: clean
// under lintian, and holding what Debian wants in a package: the license
// as its copyright file, a changelog, the manual page compressed and the
// program stripped. Skips where lintian or dpkg-deb is not installed.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct made_package {
    std::string skip;    // why the tests cannot run here, or ""
    std::string error;   // why the package could not be made or unpacked, or ""
    std::string deb;     // the package
    std::string root;    // its files, unpacked
    std::string version; // its Version field
};

made_package make_package() {
    made_package p;
    if (!*LINTIAN) p.skip = "lintian is not installed (Debian package lintian)";
    if (!*DPKG_DEB) p.skip = "dpkg-deb is not installed (Debian package dpkg)";
    if (!p.skip.empty()) return p;
    std::string dir = make_temp_dir();
    run_result r = run_program(CPACK_COMMAND,
                               {"--config", RETEXTOR_BUILD_DIR "/CPackConfig.cmake", "-G", "DEB",
                                "-B", dir, "-D", "CPACK_DEBIAN_FILE_NAME=retextor.deb"},
                               dir);
    p.deb = dir + "/retextor.deb";
    p.root = dir + "/root";
    if (r.status != 0) {
        p.error = "cpack: " + r.out + r.err;
        return p;
    }
    r = run_program(DPKG_DEB, {"-x", p.deb, p.root}, dir);
    if (r.status != 0) p.error = "dpkg-deb -x: " + r.err;
    r = run_program(DPKG_DEB, {"-f", p.deb, "Version"}, dir);
    p.version = r.out.substr(0, r.out.find('\n'));
    return p;
}

// The package, made once for this test program.
const made_package &package() {
    static const made_package p = make_package();
    return p;
}

class Package : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_ON_WINDOWS("makes the Debian package; Windows gets the zip of make package-windows");
        p = &package();
        if (!p->skip.empty()) GTEST_SKIP() << p->skip;
        ASSERT_EQ(p->error, "");
    }
    std::string doc(const char *name) const { return p->root + "/usr/share/doc/retextor/" + name; }
    const made_package *p = nullptr;
};

// True when bytes are what gzip -9n writes: deflate with the slowest
// compression, no file name and no time stored.
bool gzip_9n(const std::string &bytes) {
    return bytes.size() > 10 && bytes.compare(0, 4, std::string("\x1f\x8b\x08\x00", 4)) == 0 &&
           bytes.compare(4, 4, std::string(4, '\0')) == 0 && bytes[8] == 2;
}

// The little-endian number of n bytes at off.
uint64_t little(const std::string &bytes, size_t off, size_t n) {
    uint64_t v = 0;
    while (n-- > 0) v = v << 8 | static_cast<unsigned char>(bytes.at(off + n));
    return v;
}

// True when the 64-bit little-endian ELF file holds a symbol table section
// (SHT_SYMTAB), which stripping removes.
bool has_symbol_table(const std::string &elf) {
    uint64_t table = little(elf, 0x28, 8), size = little(elf, 0x3a, 2),
             count = little(elf, 0x3c, 2);
    for (uint64_t i = 0; i < count; i++)
        if (little(elf, table + i * size + 4, 4) == 2) return true;
    return false;
}

// The paths that the README lists as installed: its indented lines that
// begin with "bin/" or "share/".
std::vector<std::string> installed_by_readme() {
    std::vector<std::string> out;
    const std::string readme = read_file(RETEXTOR_SOURCE_DIR "/README.md");
    for (size_t at = 0; at < readme.size();) {
        size_t end = readme.find('\n', at);
        if (end == std::string::npos) end = readme.size();
        const std::string line = readme.substr(at, end - at);
        for (const char *top : {"    bin/", "    share/"})
            if (line.rfind(top, 0) == 0 && line.find(' ', 4) == std::string::npos)
                out.push_back(line.substr(4));
        at = end + 1;
    }
    return out;
}

TEST_F(Package, HoldsEveryFileTheReadmeAndTheManualPageNameAsInstalled) {
    const std::vector<std::string> listed = installed_by_readme();
    EXPECT_GE(listed.size(), 8u);
    for (const std::string &path : listed) {
        // The package compresses the manual page.
        const std::string in_package = path.rfind("share/man/", 0) == 0 ? path + ".gz" : path;
        EXPECT_TRUE(file_exists(p->root + "/usr/" + in_package)) << in_package;
    }
    // The manual page names the installed files by their paths under /usr;
    // each one of them is in the README's list.
    const std::string page = read_file(RETEXTOR_SOURCE_DIR "/doc/retextor.1");
    for (size_t at = page.find("/usr/share/doc/retextor/"); at != std::string::npos;
         at = page.find("/usr/share/doc/retextor/", at + 1)) {
        size_t end = page.find_first_of(" \n)", at);
        const std::string path = page.substr(at + 5, end - at - 5);
        if (path.back() == '/') continue;
        EXPECT_NE(std::find(listed.begin(), listed.end(), path), listed.end()) << path;
        EXPECT_TRUE(file_exists(p->root + "/usr/" + path)) << path;
    }
}

// The zip is made and checked by make package-windows; what its README.txt
// says is in its folder is checked here, on every system, against the list
// of the zip's files that the check holds the zip to.
TEST(Zip, HoldsEveryFileItsReadmeListsInItsFolder) {
    SKIP_ON_WINDOWS("reads the sources, which the tests on Linux check; the zip is checked as "
                    "make package-windows makes it");
    std::vector<std::string> zip;
    std::string names = RETEXTOR_ZIP_FILES;
    for (size_t at = 0; at <= names.size();) {
        size_t end = names.find(',', at);
        if (end == std::string::npos) end = names.size();
        zip.push_back(names.substr(at, end - at));
        at = end + 1;
    }
    // The lines of the table "What is in this folder": a name, two spaces.
    const std::string readme = read_file(RETEXTOR_SOURCE_DIR "/packaging/windows/README.txt");
    size_t at = readme.find("What is in this folder");
    ASSERT_NE(at, std::string::npos);
    const size_t end = readme.find("\n\n\n", at);
    size_t listed = 0;
    for (at = readme.find("\n  ", at); at < end; at = readme.find("\n  ", at + 1)) {
        std::string name = readme.substr(at + 3, readme.find("  ", at + 3) - at - 3);
        std::replace(name.begin(), name.end(), '\\', '/');
        EXPECT_NE(std::find(zip.begin(), zip.end(), name), zip.end()) << name;
        listed++;
    }
    EXPECT_EQ(listed, zip.size()) << names;
}

TEST_F(Package, LintianFindsNoErrorOrWarning) {
    run_result r =
        run_program(LINTIAN, {"--pedantic", "--fail-on", "error,warning", p->deb}, make_temp_dir());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The copyright file is in the machine-readable format, and its license is
// the text of LICENSE, indented, with its empty lines as ".".
TEST_F(Package, CopyrightFileHoldsTheLicense) {
    std::string license = read_file(RETEXTOR_SOURCE_DIR "/LICENSE");
    EXPECT_EQ(read_file(doc("LICENSE")), license);

    std::string copyright = read_file(doc("copyright"));
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n",
                              0),
              0u);
    size_t holders = license.find("Copyright (c) ") + 14;
    std::string line = license.substr(holders, license.find('\n', holders) - holders);
    EXPECT_NE(copyright.find("\nCopyright: " + line + "\n"), std::string::npos) << copyright;
    size_t at = copyright.find("\nLicense: Expat\n");
    ASSERT_NE(at, std::string::npos) << copyright;
    std::string text;
    for (size_t line = at + 16; line < copyright.size();) {
        size_t end = copyright.find('\n', line);
        ASSERT_EQ(copyright[line], ' ') << copyright.substr(line);
        std::string body = copyright.substr(line + 1, end - line - 1);
        text += (body == "." ? "" : body) + "\n";
        line = end + 1;
    }
    EXPECT_EQ(text, license.substr(license.find("Permission is hereby granted")));
}

// Each compressed file, as gzip -9n writes it, and how it begins.
TEST_F(Package, ChangelogAndManualPageAreCompressed) {
    struct {
        std::string path, start;
    } cases[] = {
        {doc("changelog.Debian.gz"), "retextor (" + p->version + ") "},
        {p->root + "/usr/share/man/man1/retextor.1.gz", ".TH RETEXTOR 1 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(gzip_9n(read_file(c.path)));
        run_result r = run_program(GZIP_COMMAND, {"-dc", c.path}, make_temp_dir());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << r.out.substr(0, 80);
    }
    EXPECT_FALSE(file_exists(p->root + "/usr/share/man/man1/retextor.1"));
}

TEST_F(Package, ToolIsStrippedAndRuns) {
    std::string tool = p->root + "/usr/bin/retextor";
    std::string elf = read_file(tool);
    ASSERT_EQ(elf.compare(0, 6,
                          "\x7f"
                          "ELF\x02\x01"),
              0)
        << "not a 64-bit little-endian ELF file";
    EXPECT_FALSE(has_symbol_table(elf));

    std::string work = make_temp_dir();
    for (const char *name : {"retextor.ini", "source.xml", "destination.xml"})
        write_file(work + "/" + name, read_file(doc("examples/") + name));
    std::string before = read_file(work + "/destination.xml");
    run_result r = run_program(tool, {"source.xml", "destination.xml"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(work + "/destination.xml"), before);
}

} // namespace

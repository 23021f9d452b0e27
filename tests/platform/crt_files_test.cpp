// Files and folders with Windows semantics: modes, removal, renames, find.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crt_test_text.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace {

using crt_test::LastError;

// Runs the Windows-style file calls against a real host folder and checks each outcome by return
// value, by errno or LastError, and often by looking at the disk with POSIX calls or streams.
// CrtFiles holds the test folder in two spellings: tests act through Path and verify through
// HostPath, Read and Exists. CrtFind adds a prepared tree of files, subfolders and links, and its
// FindAll turns a search loop into a list that tests can compare. The base SetUp has to run before
// any helper, since it fills both roots.
class CrtFiles : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = platform::testing::TestFolderHost();
        root_ = platform::testing::TestFolder();
    }
    std::u16string Path(const std::u16string& relative) const { return root_ + u"\\" + relative; }
    std::string HostPath(const std::string& relative) const { return host_ + "/" + relative; }
    // Makes one level only, so a parent has to be made first. A failed ASSERT leaves just this
    // helper; the calling test carries on with the failure recorded.
    void MakeFolder(const std::string& relative) {
        ASSERT_EQ(mkdir(HostPath(relative).c_str(), 0777), 0);
    }
    // The temporary stream is closed at the end of the statement, so the next line can already
    // read the file. The parent folder must exist, as ofstream creates none.
    void MakeFile(const std::string& relative, const std::string& content) {
        std::ofstream(HostPath(relative), std::ios::binary) << content;
    }
    // A missing file gives an empty string, just as an empty file does; Exists tells the two
    // apart.
    std::string Read(const std::string& relative) const {
        std::ifstream in(HostPath(relative), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // lstat looks at a link itself and not at its target, so false means that the link is gone,
    // and a dangling link still counts as existing.
    bool Exists(const std::string& relative) const {
        struct stat info;
        return lstat(HostPath(relative).c_str(), &info) == 0;
    }
    std::string host_;
    std::u16string root_;
};

TEST_F(CrtFiles, OpenModesAreBinary) {
    const std::u16string path = Path(u"data.bin");
    FILE* stream = _wfopen(path.c_str(), u"wb");
    ASSERT_NE(stream, nullptr);
    // The text has both \r\n and a lone \n, so a translating text mode would show: it would add a
    // \r on writing.
    fputs("a\r\nb\n", stream);
    fclose(stream);
    EXPECT_EQ(Read("data.bin"), "a\r\nb\n");

    stream = _wfopen(path.c_str(), u"ab+");
    ASSERT_NE(stream, nullptr);
    fputs("tail", stream);
    // C requires a seek or flush between writing and reading on an update stream. Append mode
    // sends writes to the end but can read from anywhere.
    fseek(stream, 0, SEEK_SET);
    char head[3] = {};
    EXPECT_EQ(fread(head, 1, 2, stream), 2u);
    EXPECT_STREQ(head, "a\r");
    fclose(stream);
    EXPECT_EQ(Read("data.bin"), "a\r\nb\ntail");

    stream = _wfopen(path.c_str(), u"rb+");
    ASSERT_NE(stream, nullptr);
    fputc('Z', stream);
    fseek(stream, 0, SEEK_END);
    // Five bytes from the first write plus four from "tail" make nine; Z replaced the first byte
    // and added none.
    EXPECT_EQ(ftell(stream), 9);
    fclose(stream);
    EXPECT_EQ(Read("data.bin"), "Z\r\nb\ntail");

    stream = _wfopen(path.c_str(), u"wb");  // truncates
    ASSERT_NE(stream, nullptr);
    fclose(stream);
    EXPECT_EQ(Read("data.bin"), "");

    struct Failure {
        std::u16string path;
        const char16_t* mode;
        int errnoValue;
    };
    MakeFolder("folder");
    // data.bin exists, so its EINVAL rows can fail only for their mode string. Keep the nowhere
    // row last, because the LastError check after the loop reads what that row left behind.
    const Failure failures[] = {
        {Path(u"missing.bin"), u"rb", ENOENT},
        {Path(u"missing.bin"), u"rb+", ENOENT},
        {Path(u"data.bin"), u"x", EINVAL},
        {Path(u"data.bin"), u"rbw", EINVAL},
        {Path(u"data.bin"), u"r++", EINVAL},
        {Path(u"folder"), u"rb", EACCES},  // a folder is no stream
        {Path(u"folder"), u"wb", EACCES},
        {Path(u"nowhere\\x.bin"), u"wb", ENOENT},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(crt_test::Utf8(f.mode));
        // Neighbouring rows expect the same code, so without the reset a value left by the row
        // before could pass the check.
        errno = 0;
        EXPECT_EQ(_wfopen(f.path.c_str(), f.mode), nullptr);
        EXPECT_EQ(errno, f.errnoValue);
    }
    EXPECT_EQ(LastError(),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));  // of the last: the folder is missing
    EXPECT_FALSE(Exists("nowhere"));
}

TEST_F(CrtFiles, RemoveDeletesFilesOnly) {
    MakeFile("file", "x");
    MakeFolder("empty");
    // The host file is named "file"; FILE reaches it because the lookup ignores case.
    EXPECT_EQ(_wremove(Path(u"FILE").c_str()), 0);
    EXPECT_FALSE(Exists("file"));

    errno = 0;
    EXPECT_EQ(_wremove(Path(u"empty").c_str()), -1);  // POSIX remove would delete it
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(Exists("empty"));
    EXPECT_FALSE(DeleteFileW(Path(u"empty").c_str()));
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    errno = 0;
    EXPECT_EQ(_wremove(Path(u"file").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A link to a folder goes; the folder and what it holds stay.
    MakeFolder("target");
    MakeFile("target/kept", "k");
    ASSERT_EQ(symlink(HostPath("target").c_str(), HostPath("link").c_str()), 0);
    EXPECT_EQ(_wremove(Path(u"link").c_str()), 0);
    EXPECT_FALSE(Exists("link"));
    EXPECT_EQ(Read("target/kept"), "k");

    MakeFile("again", "x");
    EXPECT_TRUE(DeleteFileW(Path(u"again").c_str()));
}

TEST_F(CrtFiles, RenameRefusesToOverwrite) {
    MakeFile("old", "old content");
    MakeFile("taken", "taken content");
    errno = 0;
    // POSIX rename would silently replace the destination. Here the call must fail, and both
    // contents are read back below to show that neither file changed.
    EXPECT_EQ(_wrename(Path(u"old").c_str(), Path(u"taken").c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Also when the destination differs only in case.
    EXPECT_EQ(_wrename(Path(u"old").c_str(), Path(u"TAKEN").c_str()), -1);
    EXPECT_EQ(Read("old"), "old content");
    EXPECT_EQ(Read("taken"), "taken content");

    EXPECT_EQ(_wrename(Path(u"OLD").c_str(), Path(u"new").c_str()), 0);
    EXPECT_FALSE(Exists("old"));
    EXPECT_EQ(Read("new"), "old content");

    // A change of case alone is a rename, not a collision.
    EXPECT_EQ(_wrename(Path(u"new").c_str(), Path(u"New").c_str()), 0);
    // This pair needs a case-sensitive host; elsewhere "new" would still be found under the name
    // "New".
    EXPECT_TRUE(std::filesystem::exists(HostPath("New")));
    EXPECT_FALSE(std::filesystem::exists(HostPath("new")));
    EXPECT_EQ(_wrename(Path(u"New").c_str(), Path(u"New").c_str()), 0);

    errno = 0;
    EXPECT_EQ(_wrename(Path(u"missing").c_str(), Path(u"other").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    // Folders move too, under the same rule.
    MakeFolder("dirA");
    MakeFolder("dirB");
    // dirB is empty, and POSIX rename may replace an empty folder, so this shows that the refusal
    // covers folders too.
    EXPECT_EQ(_wrename(Path(u"dirA").c_str(), Path(u"dirB").c_str()), -1);
    EXPECT_EQ(_wrename(Path(u"dirA").c_str(), Path(u"dirC").c_str()), 0);
    EXPECT_TRUE(Exists("dirC"));
}

TEST_F(CrtFiles, FoldersAndAttributes) {
    EXPECT_EQ(_wmkdir(Path(u"Made").c_str()), 0);
    errno = 0;
    EXPECT_EQ(_wmkdir(Path(u"made").c_str()), -1);  // exists, ignoring case
    EXPECT_EQ(errno, EEXIST);
    // Only the last component is ever created, so a missing parent is an error. errno still held
    // EEXIST, so the ENOENT below must come from this call.
    EXPECT_EQ(_wmkdir(Path(u"no\\such").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(CreateDirectoryW(Path(u"Made").c_str(), nullptr));
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(Path(u"no\\such").c_str(), nullptr));
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(CreateDirectoryW(Path(u"Made\\Inner").c_str(), nullptr));

    MakeFile("Made/Inner/f", "1234");
    EXPECT_EQ(GetFileAttributesW(Path(u"made").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(Path(u"made\\inner\\F").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    // Mode 0444 clears the write bits. READONLY then takes the place of NORMAL, which Windows
    // defines as valid only on its own.
    ASSERT_EQ(chmod(HostPath("Made/Inner/f").c_str(), 0444), 0);
    EXPECT_EQ(GetFileAttributesW(Path(u"made\\inner\\F").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // The position of the gap decides the code: a missing last component is "file not found",
    // while a missing parent, as in gone\deeper below, is "path not found".
    EXPECT_EQ(GetFileAttributesW(Path(u"gone").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(Path(u"gone\\deeper").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    ASSERT_EQ(symlink(HostPath("Made").c_str(), HostPath("dirlink").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(Path(u"dirlink").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));

    EXPECT_TRUE(PathFileExistsW(Path(u"MADE\\INNER").c_str()));
    EXPECT_TRUE(PathFileExistsW(Path(u"made\\inner\\f").c_str()));
    EXPECT_FALSE(PathFileExistsW(Path(u"made\\nothing").c_str()));
    EXPECT_TRUE(PathFileExistsA("Z:\\"));

    // Removing folders: only empty ones, and never a file.
    EXPECT_EQ(_wrmdir(Path(u"made\\inner").c_str()), -1);
    EXPECT_FALSE(RemoveDirectoryW(Path(u"made\\inner").c_str()));
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(RemoveDirectoryW(Path(u"made\\inner\\f").c_str()));
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    ASSERT_EQ(_wremove(Path(u"made\\inner\\f").c_str()), 0);
    EXPECT_TRUE(RemoveDirectoryW(Path(u"made\\inner").c_str()));
    // The narrow forms read code page 1252.
    const std::string narrowRoot(host_.size() + 2, 'x');
    // The byte E9 is é in code page 1252, and on the host it must come out as the UTF-8 pair C3
    // A9. host_ keeps its forward slashes, which the call takes as separators.
    std::string narrow = "Z:" + host_ + "/\xE9t\xE9";
    EXPECT_EQ(_mkdir(narrow.c_str()), 0);
    EXPECT_TRUE(Exists("\xC3\xA9t\xC3\xA9"));
    EXPECT_TRUE(RemoveDirectoryA(narrow.c_str()));
    // The host's own rmdir fails on a symbolic link, so a plain pass-through would not be enough
    // here.
    EXPECT_EQ(_wrmdir(Path(u"dirlink").c_str()), 0);  // the link goes, its folder stays
    EXPECT_TRUE(Exists("Made"));
    EXPECT_EQ(_wrmdir(Path(u"made").c_str()), 0);
    EXPECT_FALSE(Exists("Made"));
}

TEST_F(CrtFiles, TruncateAnOpenFile) {
    FILE* stream = _wfopen(Path(u"work.wav").c_str(), u"wb+");
    ASSERT_NE(stream, nullptr);
    const std::string data(100, 'd');
    fwrite(data.data(), 1, data.size(), stream);
    // _chsize works on the descriptor, beneath the stream's buffer. Without the flush, some of the
    // 100 bytes could be written after the cut and make the file longer again.
    fflush(stream);
    EXPECT_EQ(_chsize(_fileno(stream), 40), 0);
    fseek(stream, 0, SEEK_END);
    EXPECT_EQ(ftell(stream), 40);
    EXPECT_EQ(_chsize_s(_fileno(stream), 60), 0);  // extends with zeros
    fclose(stream);
    EXPECT_EQ(Read("work.wav"), std::string(40, 'd') + std::string(20, '\0'));
    EXPECT_EQ(_chsize(-1, 10), -1);
    EXPECT_EQ(errno, EBADF);
    // Now the size is the bad argument and not the descriptor, so the expected code changes from
    // EBADF to EINVAL.
    EXPECT_EQ(_chsize(0, -1), -1);
    EXPECT_EQ(errno, EINVAL);
}

class CrtFind : public CrtFiles {
protected:
    // Keeps copies of the fields, because each _wfindnext call overwrites the one record that
    // FindAll uses.
    struct Found {
        std::u16string name;
        unsigned attrib;
        _fsize_t size;
    };
    // Gives an empty list when nothing matches. _wfindfirst already fills the record with the
    // first match, hence the do loop. Only ENOENT counts as a normal end of the search, and the
    // handle is closed before returning.
    std::vector<Found> FindAll(const std::u16string& pattern) {
        std::vector<Found> found;
        _wfinddata_t record;
        const intptr_t handle = _wfindfirst(pattern.c_str(), &record);
        if (handle == -1) return found;
        do found.push_back({record.name, record.attrib, record.size});
        while (_wfindnext(handle, &record) == 0);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(_findclose(handle), 0);
        return found;
    }
    // Keeps the order in which the search gave the names, so comparing the result checks the
    // sorting as well.
    std::vector<std::u16string> Names(const std::u16string& pattern) {
        std::vector<std::u16string> names;
        for (const Found& f : FindAll(pattern)) names.push_back(f.name);
        return names;
    }
    void SetUp() override {
        // Must come first: with host_ still empty, the helpers would create their folders directly
        // under the host's root.
        CrtFiles::SetUp();
        MakeFolder("dir");
        // b.TXT is created before a.txt and the cases are mixed on purpose. The expected order
        // a.txt, b.TXT, C.wav can then come neither from creation order nor from byte order, which
        // would put C.wav first.
        MakeFile("dir/b.TXT", "bb");
        MakeFile("dir/a.txt", "aaa");
        MakeFile("dir/C.wav", "c");
        MakeFile("dir/TDir0001", "");
        MakeFolder("dir/Sub");
        MakeFolder("outside");
        MakeFile("outside/precious", "p");
        // The three links cover a folder outside dir, a file inside it, and a name that does not
        // exist. symlink does not check its target, so the last one succeeds.
        ASSERT_EQ(symlink(HostPath("outside").c_str(), HostPath("dir/link").c_str()), 0);
        ASSERT_EQ(symlink(HostPath("dir/a.txt").c_str(), HostPath("dir/flink").c_str()), 0);
        ASSERT_EQ(symlink(HostPath("dir/none").c_str(), HostPath("dir/dangling").c_str()), 0);
    }
};

TEST_F(CrtFind, ListsAFolderWithLinks) {
    const std::vector<Found> all = FindAll(Path(u"DIR\\*"));
    // The two dot entries lead, then the names follow sorted without regard to case, links among
    // the rest.
    const std::vector<std::u16string> expectedNames = {u".",     u"..",       u"a.txt", u"b.TXT",
                                                       u"C.wav", u"dangling", u"flink", u"link",
                                                       u"Sub",   u"TDir0001"};
    std::vector<std::u16string> names;
    for (const Found& f : all) names.push_back(f.name);
    ASSERT_EQ(names, expectedNames);
    auto find = [&](const std::u16string& name) {
        for (const Found& f : all)
            if (f.name == name) return f;
        // An absent name gives a zeroed Found, which would pass checks such as size 0 for "link".
        // The ASSERT on the names above rules that out.
        return Found{};
    };
    EXPECT_EQ(find(u".").attrib, static_cast<unsigned>(_A_SUBDIR));
    EXPECT_EQ(find(u"..").attrib, static_cast<unsigned>(_A_SUBDIR));
    EXPECT_EQ(find(u"Sub").attrib, static_cast<unsigned>(_A_SUBDIR));
    EXPECT_EQ(find(u"a.txt").attrib, static_cast<unsigned>(_A_NORMAL));
    EXPECT_EQ(find(u"a.txt").size, 3u);
    EXPECT_EQ(find(u"flink").size, 3u);  // a link to a file reads as the file
    // Unlike GetFileAttributesW, which calls a folder link a directory with a reparse point, the
    // search reports it as a plain entry. DeleteTree looks only at _A_SUBDIR and therefore removes
    // the link itself.
    EXPECT_EQ(find(u"link").attrib,
              static_cast<unsigned>(_A_NORMAL));  // never a folder to walk into
    EXPECT_EQ(find(u"link").size, 0u);
    EXPECT_EQ(find(u"dangling").attrib, static_cast<unsigned>(_A_NORMAL));
}

TEST_F(CrtFind, DosWildcardsIgnoreCase) {
    struct Case {
        std::u16string pattern;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {u"dir\\*.txt", {u"a.txt", u"b.TXT"}},
        {u"dir\\?.WAV", {u"C.wav"}},
        {u"dir\\tdir*", {u"TDir0001"}},
        {u"dir\\*.*",
         {u".", u"..", u"a.txt", u"b.TXT", u"C.wav", u"dangling", u"flink", u"link", u"Sub",
          u"TDir0001"}},
        {u"dir\\sub.*", {u"Sub"}},  // "name.*" also matches the bare name
        {u"dir\\A.TXT", {u"a.txt"}},
        {u"dir/??.txt", {}},
        {u"DIR\\sub\\*", {u".", u".."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(crt_test::Utf8(c.pattern));
        EXPECT_EQ(Names(Path(c.pattern)), c.names);
    }
}

TEST_F(CrtFind, FailuresAndHandles) {
    _wfinddata_t record;
    errno = 0;
    EXPECT_EQ(_wfindfirst(Path(u"dir\\nomatch*").c_str(), &record), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(_wfindfirst(Path(u"missing\\*").c_str(), &record), -1);
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The folder exists, but a pattern that ends in a backslash leaves no name to match.
    EXPECT_EQ(_wfindfirst(Path(u"dir\\").c_str(), &record), -1);
    // No search gave out 12345, so both calls must recognise an unknown handle and fail.
    EXPECT_EQ(_findclose(12345), -1);
    EXPECT_EQ(_wfindnext(12345, &record), -1);
    EXPECT_EQ(errno, EINVAL);

    // Two searches at once keep their own places.
    _wfinddata_t first, second;
    const intptr_t one = _wfindfirst(Path(u"dir\\*.txt").c_str(), &first);
    const intptr_t two = _wfindfirst(Path(u"dir\\*.txt").c_str(), &second);
    ASSERT_NE(one, -1);
    ASSERT_NE(two, -1);
    EXPECT_NE(one, two);
    // Search one is run to its end before search two moves. Two must still give b.TXT next, which
    // it could not do if they shared a position.
    EXPECT_EQ(_wfindnext(one, &first), 0);
    EXPECT_EQ(std::u16string(first.name), u"b.TXT");
    EXPECT_EQ(_wfindnext(one, &first), -1);
    EXPECT_EQ(_wfindnext(two, &second), 0);
    EXPECT_EQ(std::u16string(second.name), u"b.TXT");
    EXPECT_EQ(_findclose(one), 0);
    // Closing ends a handle's life, so a second close fails, while search two stays usable.
    EXPECT_EQ(_findclose(one), -1);
    EXPECT_EQ(_findclose(two), 0);

    // The narrow form gives 1252 names.
    MakeFile("dir/\xC3\xA9t\xC3\xA9", "");
    _finddata_t narrow;
    // C9 is É in code page 1252, so the pattern has to be converted and then matched to é without
    // regard to case.
    const std::string pattern = "Z:" + host_ + "\\dir\\\xC9T*";
    const intptr_t handle = _findfirst(pattern.c_str(), &narrow);
    ASSERT_NE(handle, -1);
    EXPECT_STREQ(narrow.name, "\xE9t\xE9");
    EXPECT_EQ(_findnext(handle, &narrow), -1);
    _findclose(handle);
}

// A tree walk as the system's folder deletion does it: recurse into entries
// marked as folders, remove the rest.  A link to an outside folder must not
// lead the walk out of the tree.
void DeleteTree(const std::u16string& folder) {
    _wfinddata_t record;
    const intptr_t handle = _wfindfirst((folder + u"\\*").c_str(), &record);
    // A folder that cannot be searched counts as nothing to delete, so the walk simply returns.
    if (handle == -1) return;
    do {
        const std::u16string name = record.name;
        // continue jumps to the loop condition, so the search still advances. Without this skip,
        // "." would recurse into the same folder again and ".." would climb out of the tree.
        if (name == u"." || name == u"..") continue;
        const std::u16string path = folder + u"\\" + name;
        // Entries are removed while the search over them is still open, so the walk relies on
        // _wfindnext reaching the rest regardless. RemoveDirectoryW takes only empty folders,
        // hence the recursion before it.
        if (record.attrib & _A_SUBDIR) {
            DeleteTree(path);
            RemoveDirectoryW(path.c_str());
        } else {
            _wremove(path.c_str());
        }
    } while (_wfindnext(handle, &record) == 0);
    _findclose(handle);
}

TEST_F(CrtFind, TreeWalkDoesNotFollowLinks) {
    // Gives Sub some content, so that removing it works only if the walk goes inside first.
    MakeFile("dir/Sub/deep", "d");
    DeleteTree(Path(u"dir"));
    EXPECT_TRUE(std::filesystem::is_empty(HostPath("dir")));
    EXPECT_EQ(Read("outside/precious"), "p");
    // This host path resolves only while dir exists: DeleteTree empties the folder it is given and
    // leaves that folder itself in place.
    EXPECT_EQ(Read("dir/../outside/precious"), "p");
}

}  // namespace

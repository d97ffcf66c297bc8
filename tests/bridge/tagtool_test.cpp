// Runs the velora-tagtool program (built into VELORA_BIN_DIR) as a separate process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/format_factory.h"
#include "formats/id3v2/id3v2_bytes.h"
#include "support/temp_folder.h"

// Declared here so posix_spawn can hand the test's own environment to the tool.
extern char** environ;

namespace {

// The status is the tool's exit code, or -1 when the pipe or spawn failed or the tool did not exit
// normally. The out field is everything written to standard output, and err is the stderr file
// read back after the tool exits.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// Appends only the bytes each read returned and stops at end of file or on an error (0 or -1). End
// of file arrives only after every write end of the pipe is closed.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs the tool without a shell; standard error goes to a file so neither pipe can block.
run_result run_tool(const std::vector<std::string>& args, const velora_test::temp_folder& folder) {
    const std::string program = std::string(VELORA_BIN_DIR) + "/velora-tagtool";
    // argv[0] is the program path and the array ends with nullptr. The const_casts only fit
    // posix_spawn's signature; program and args outlive the spawn call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // If the pipe cannot be made, the caller gets a default run_result: status -1 with empty out
    // and err.
    int out[2];
    if (pipe(out) != 0)
        return {};
    const std::string err_path = folder.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end. The read end is closed there so
    // only the parent reads the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // O_TRUNC makes err hold only this run's output, because every run in a test reuses the same
    // stderr.txt.
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its copy of the write end before draining, or drain would never see
    // end of file. Draining fully before waitpid also keeps the tool from stalling on a full pipe.
    close(out[1]);
    run_result result;
    result.out = drain(out[0]);
    // On a failed spawn, pid is not valid, so there is no waitpid; status stays -1 and err stays
    // empty.
    if (spawned != 0)
        return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = velora_test::read_whole_file(err_path);
    return result;
}

// folder is declared before unknown, so folder already exists when unknown's initializer calls
// folder.file; swapping the two would use an unbuilt member.
class TagtoolTest : public ::testing::Test {
protected:
    velora_test::temp_folder folder;
    std::string unknown = folder.file("song.XYZ");
    void SetUp() override { velora_test::write_whole_file(unknown, "not audio"); }
};

TEST_F(TagtoolTest, ReadOfAnUnknownExtension) {
    const auto r = run_tool({"read", unknown}, folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"result\": -1"), std::string::npos) << r.out;
    for (const char* field :
         {"\"subsong\": \"0\"", "\"subsong_count\": \"1\"", "\"tag_size_appended\": \"0\"",
          "\"tag_size_prepended\": \"0\"", "\"tags\": {}", "\"covers\": []", "\"binaries\": []"}) {
        EXPECT_NE(r.out.find(field), std::string::npos) << field << " in " << r.out;
    }
    EXPECT_EQ(r.out.find("\"tag\":"), std::string::npos);
    EXPECT_EQ(r.out.back(), '\n');
    // The first newline being the last character means the whole output is exactly one line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line per file
}

TEST_F(TagtoolTest, ReadPrintsOneLinePerFileAndEscapesTexts) {
    const std::string odd = folder.file("we\"ird\\na\tme\x01.xyz");
    velora_test::write_whole_file(odd, "");
    const auto r = run_tool({"read", "--mask", "2", unknown, odd}, folder);
    EXPECT_EQ(r.status, 1);
    // Two files were given, so exactly two lines are expected.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_NE(r.out.find("\"filename_ext\": \"we\\\"ird\\\\na\\tme\\u0001.xyz\""),
              std::string::npos)
        << r.out;
}

TEST_F(TagtoolTest, WriteRemoveAndCountOfAnUnknownExtension) {
    // Write on the unknown file still reports result 0 and exit status 1, and the file's bytes
    // must stay "not audio". Remove and count both report -1.
    auto r = run_tool({"write", "--set", "TITLE=x", "--add", "ARTIST=y", unknown}, folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"result\": 0}"), std::string::npos) << r.out;
    EXPECT_EQ(velora_test::read_whole_file(unknown), "not audio");

    r = run_tool({"remove", unknown}, folder);
    EXPECT_NE(r.out.find("\"result\": -1}"), std::string::npos) << r.out;
    r = run_tool({"count", unknown}, folder);
    EXPECT_NE(r.out.find("\"result\": -1, \"count\": 1}"), std::string::npos) << r.out;
}

TEST_F(TagtoolTest, WriteThenReadRoundTrip) {
    // Skipped when FormatFactory returns null for an .mp3 name.
    if (FormatFactory("x.mp3") == nullptr)
        GTEST_SKIP() << "no MPEG audio handler yet";
    const std::string path = folder.file("song.mp3");
    velora_test::write_whole_file(
        path, velora_test::read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/mp3-notag.mp3"));
    const std::string cover = std::string(VELORA_FIXTURES_DIR) + "/cover.png";
    // Each --add appends one value, so ARTIST must come back as A then B in that order. The md5 is
    // checked only up to its opening quote, not its value.
    auto r = run_tool({"write", "--set", "TITLE=Hello \"quoted\"", "--add", "ARTIST=A", "--add",
                       "ARTIST=B", "--cover-add", "3:image/png:" + cover + ":front", path},
                      folder);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"result\": 1}"), std::string::npos) << r.out;

    r = run_tool({"read", path}, folder);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* part :
         {"\"TITLE\": [\"Hello \\\"quoted\\\"\"]", "\"ARTIST\": [\"A\", \"B\"]",
          "\"covers\": [{\"type\": 3, \"mime\": \"image/png\", \"description\": \"front\", "
          "\"size\": 164, \"md5\": \"",
          "\"width\": 8, \"height\": 8}]"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
    }

    // After --covers-clear and --remove TITLE, TITLE must appear nowhere in the read output and
    // covers must be an empty list.
    r = run_tool({"write", "--covers-clear", "--remove", "TITLE", path}, folder);
    EXPECT_EQ(r.status, 0);
    r = run_tool({"read", path}, folder);
    EXPECT_EQ(r.out.find("TITLE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"covers\": []"), std::string::npos) << r.out;
}

// --id3v2 picks the version of the rewritten tag: an ID3v2.3 file's iTunes comment, untouched,
// becomes an ID3v2.4 frame with one terminator after its text under 3, and keeps the extra zero
// iTunes writes for ID3v2.3 readers under 1.
TEST_F(TagtoolTest, WriteWithTheID3v2VersionGivesTheCommentItsTerminators) {
    if (FormatFactory("x.mp3") == nullptr)
        GTEST_SKIP() << "no MPEG audio handler yet";
    using namespace id3v2_bytes;
    // The COMM body is an encoding byte of 0, the language, then two strings. The source tag
    // stores it with one extra zero byte, and the tool only sets ALBUMARTIST, so COMM itself is
    // never edited.
    const Bytes comment = B({0}) + S("eng") + Strings({"iTunNORM", " 000003E8 00001234"});
    const Bytes tag = Tag(3, 0, Frame23("COMM", comment + B({0})), 64);
    const std::string audio =
        velora_test::read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/mp3-notag.mp3");
    struct Case {
        const char* setting;
        Bytes frame;
    };
    const Case cases[] = {{"3", Frame24("COMM", comment + B({0}))},
                          {"1", Frame23("COMM", comment + B({0, 0}))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Each case writes its own file, so one version's rewrite cannot affect the other case.
        const std::string path = folder.place(std::string("itunes") + c.setting + ".mp3",
                                              std::string(tag.begin(), tag.end()) + audio);
        const auto r =
            run_tool({"write", "--id3v2", c.setting, "--set", "ALBUMARTIST=New", path}, folder);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string written = velora_test::read_whole_file(path);
        // The frame's header gives its size, so the whole frame is found or none.
        EXPECT_NE(written.find(std::string(c.frame.begin(), c.frame.end())), std::string::npos);
    }
}

TEST_F(TagtoolTest, BadArgumentsGiveUsage) {
    // Missing or unknown commands, missing files, bad or missing option values, too few fields in
    // --set, --cover-add or --map, a second file for write, an option count does not take, and an
    // absent cover file.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", unknown},
        {"read"},
        {"read", "--mask", "x", unknown},
        {"read", "--mask"},
        {"write", "--set", "NOVALUE", unknown},
        {"write", "--cover-add", "3:image/png", unknown},
        {"write", "--map", "ID3v2:A", unknown},
        {"write", unknown, unknown},
        {"count", "--set", "A=b", unknown},
        {"write", "--cover-add", "3:image/png:" + folder.file("missing.png"), unknown},
    };
    for (const auto& args : cases) {
        const auto r = run_tool(args, folder);
        // args[0] names the failing case in the message, or is empty for the call with no
        // arguments.
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
        // Usage errors must leave standard output empty, so no partial JSON is printed.
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace

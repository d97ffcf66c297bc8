/*
 * Runs short Python scripts through the system interpreter against test files and answers what
 * they print. run_mutagen_script writes the script into a temporary folder, builds one shell
 * command with every argument single-quoted, and reads the child's whole standard output through a
 * pipe. The two helpers below feed it fixed scripts, and have_mutagen probes the interpreter once
 * per process.
 */
#include "support/mutagen_script.h"

#include "support/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace velora_test {

namespace {

constexpr char kPython[] = "/usr/bin/python3";

// Single quotes around the text for the shell, each quote in it closed, escaped and reopened.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

bool have_mutagen() {
    // The static local means only the first call starts a process; later calls answer the cached
    // result, even if mutagen is installed meanwhile.
    static const bool present =
        std::system((std::string(kPython) + " -c 'import mutagen' 2>/dev/null").c_str()) == 0;
    return present;
}

std::string run_mutagen_script(const std::string& script, const std::vector<std::string>& files) {
    // The folder must outlive the pipe, since the script file inside it is removed when the folder
    // goes.
    const temp_folder folder;
    std::string command =
        std::string(kPython) + " " + ShellQuoted(folder.place("probe.py", script));
    for (const std::string& file : files) command += " " + ShellQuoted(file);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    // Reads until fread gives 0, so output of any length is collected 4096 bytes at a time.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    // A non-zero status covers both an exception raised by the script and an interpreter that
    // could not start.
    if (pclose(pipe) != 0)
        throw std::runtime_error("mutagen script failed: " + command);
    return output;
}

std::string mutagen_picture_sizes(const std::string& file) {
    static const char script[] = R"(import sys, base64
import mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
pictures = getattr(f, "pictures", None)
if pictures is None:
    pictures = [Picture(base64.b64decode(v)) for v in f.get("metadata_block_picture", [])]
print(" ".join("%dx%dx%d" % (p.width, p.height, p.depth) for p in pictures), end="")
)";
    return run_mutagen_script(script, {file});
}

void add_latin1_named_mp4_item(const std::string& file) {
    static const char script[] = R"(import sys
from mutagen.mp4 import MP4, MP4FreeForm
f = MP4(sys.argv[1])
f['----:com.apple.iTunes:Stimmung \u00fc'] = [MP4FreeForm(b'heiter')]
f.save()
)";
    run_mutagen_script(script, {file});
}

}  // namespace velora_test

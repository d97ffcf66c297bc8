// Tag-source scripts over pages of the size a release page has: a typical HTML release script
// (findline, sayuntil, sayregexp, a do/while over the tracks) over a generated 1 MB page, and a
// json_foreach script over a generated 1 MB JSON document. Reports the time of one whole run
// (tokenizing included). Aim: under 50 ms each.
#include <benchmark/benchmark.h>
#include <QString>

#include "tagsources/script/vl_web_source_parser.h"

namespace {

// Sizes below are compared with QString::size(), so this limit counts UTF-16 units rather than
// bytes: 1 << 20 is 1,048,576 characters.
constexpr int kTargetBytes = 1 << 20;

// Builds the page in two stages: review paragraphs until half the limit, then track rows until the
// full limit. Each loop stops only after the append that reaches its bound, so the page ends
// slightly past 1 MB, plus the closing tags.
QString releasePage() {
    QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><title>Artist - Album</title></head>\n<body>\n"
        "<h1 class=\"title\">The Album Title</h1>\n"
        "<div class=\"info\">Released: <span>12 March 1999</span></div>\n");
    // Navigation, reviews and other noise before the track list.
    for (int k = 0; page.size() < kTargetBytes / 2; ++k)
        page += QStringLiteral(
                    "<div class=\"review\"><p>Review %1: a long paragraph about the "
                    "record, its sound &amp; its history.</p></div>\n")
                    .arg(k);
    page += QStringLiteral("<table class=\"tracklist\">\n");
    // Row k shows k as its position and k % 9 minutes with k % 60 seconds, zero-padded; for
    // example, k = 61 gives "7:01".
    for (int k = 1; page.size() < kTargetBytes; ++k)
        page += QStringLiteral(
                    "<tr class=\"track\"><td class=\"pos\">%1</td><td class=\"title\">"
                    "Track number %1</td><td class=\"dur\">%2:%3</td></tr>\n")
                    .arg(k)
                    .arg(k % 9)
                    .arg(k % 60, 2, 10, QChar(u'0'));
    page += QStringLiteral("</table>\n</body></html>\n");
    return page;
}

// Takes the album title and year from the header, then a title and length for each track row,
// separated by "|".
constexpr char kReleaseScript[] = R"(
findline "<h1 class=\"title\">"
findinline "<h1 class=\"title\">"
outputto "ALBUM"
sayuntil "</h1>"
findline "Released:"
outputto "YEAR"
sayregexp "\d{4}" "" "</span>"
findline "<table class=\"tracklist\">"
moveline 1
do
  findinline "<td class=\"title\">"
  outputto "TITLE"
  sayuntil "</td>"
  say "|"
  findinline "<td class=\"dur\">"
  outputto "_LENGTH"
  sayuntil "</td>"
  say "|"
  moveline 1
while "<tr"
)";

// Builds one tracklist array until the text reaches the limit, then closes it with "]}" so the
// document stays well-formed.
QString releaseDocument() {
    QString json =
        QStringLiteral("{\"title\": \"The Album Title\", \"year\": 1999, \"tracklist\": [");
    for (int k = 1; json.size() < kTargetBytes; ++k) {
        // A comma goes before every entry but the first, so the array never has a leading or
        // trailing comma.
        if (k > 1)
            json += u',';
        json += QStringLiteral(
                    "{\"position\": \"%1\", \"title\": \"Track number %1\", "
                    "\"duration\": \"%2:%3\", \"artists\": [{\"name\": \"Artist %1\", "
                    "\"join\": \"&\"}], \"extra\": {\"rating\": %4, \"live\": false}}")
                    .arg(k)
                    .arg(k % 9)
                    .arg(k % 60, 2, 10, QChar(u'0'))
                    .arg(k * 0.5);
    }
    json += QStringLiteral("]}");
    return json;
}

constexpr char kJsonScript[] = R"(
json "on"
json_select "title"
outputto "ALBUM"
sayrest
json_select "year"
outputto "YEAR"
sayrest
json_foreach "tracklist"
  json_select "title"
  outputto "TITLE"
  sayrest
  say "|"
  outputto "TRACK"
  json_foreach_counter 2
  say "|"
  json_select_many "artists" "name" ", "
  outputto "ARTIST"
  sayrest
  say "|"
json_foreach_end
)";

// The script is converted once, outside the timed loop. Bytes processed count two bytes per QChar,
// so a 1,048,576-character input counts as about 2 MB per run.
void runOnce(benchmark::State& state, const QString& input, const char* script) {
    const QString text = QString::fromUtf8(script);
    for (auto _ : state) {
        auto outputs = VLWebSourceParser::run(input, text, VLJSONValue(), VLJSONValue(), 0, QUrl());
        benchmark::DoNotOptimize(outputs);
    }
    state.SetBytesProcessed(state.iterations() * input.size() * qsizetype(sizeof(QChar)));
}

void BM_ReleasePageScript(benchmark::State& state) {
    // The input is static, so it is built once, outside the timing, and reused by every
    // repetition.
    static const QString page = releasePage();
    runOnce(state, page, kReleaseScript);
}
BENCHMARK(BM_ReleasePageScript)->Unit(benchmark::kMillisecond);

void BM_JsonForeachScript(benchmark::State& state) {
    static const QString document = releaseDocument();
    runOnce(state, document, kJsonScript);
}
BENCHMARK(BM_JsonForeachScript)->Unit(benchmark::kMillisecond);

}  // namespace

/*
 * Turns a format string into a tree of nodes once, then walks that tree against a record to build
 * the output. Compiler splits the text into user-perceived characters and scans ranges of them
 * into programs of literal, field, call, unknown-call and section nodes. It throws an
 * invalid-syntax error on bad input, or when its step, work or nesting bounds are passed.
 * VLFormatter::compile keeps the programs and errors of short strings in a per-thread cache.
 * evaluate then runs the program through run, which recurses into argument and section programs
 * with nested outputs and adds up how many fields gave a value.
 */
#include "format/vl_formatter.h"

#include <QVarLengthArray>
#include <limits>
#include <map>
#include <tuple>

// One piece of a scanned format string.
struct VLFormatNode {
    // The kind decides which of the fields below a node uses; text nodes hold literal characters,
    // already merged with neighbouring literals by appendText.
    enum class Kind : std::uint8_t { text, tagField, infoField, call, unknownCall, section };

    Kind kind = Kind::text;
    QString text;        // text: the literal; tagField: the name; infoField: the key
    // Kept in UTF-8 because the record lookups, metaGet and infoGet, take a std::string.
    std::string name;    // tagField, infoField: the name or key in UTF-8
    // Dynamic information is looked up in lower case, so %_Counter% and %_counter% find the same
    // entry.
    QString dynamicKey;  // infoField: the key lower-cased
    // Set only on call nodes, to the entry that buildFunctionTable found for the lower-cased name.
    const VLFormatterFunctionEntry* function = nullptr;
    // call, unknownCall: the arguments; section: its content.
    std::vector<std::shared_ptr<const VLFormatProgram>> children;
};

// A program is read-only once scanned, so the cache, the memo and several parent nodes may all
// hold the same one.
struct VLFormatProgram {
    std::vector<VLFormatNode> nodes;
    // Pieces one run goes through, children included.
    std::uint64_t work = 0;
};

namespace {

// Scanning steps allowed for one format string: enough for texts far longer than anyone types.
constexpr std::uint64_t kMaxScanSteps = 20'000'000;
// Format strings kept per thread before the cache starts afresh, and the longest one kept.
constexpr qsizetype kCacheSize = 256;
constexpr qsizetype kMaxCachedLength = 4096;

// Caps at the largest value instead of wrapping, so work and found counts keep their order; for
// example max - 1 plus 5 gives max.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// Scans a format string into programs. Every piece of text (the whole string, a function
// argument, a section's content) is a range of characters [first, last) of the one text, scanned
// like a child formatter that holds just that range. Ranges scanned again (a call of an unknown
// name is rescanned as plain text after its arguments were scanned) reuse the first scan, so
// nested unknown calls cost no more than their text.
class Compiler {
public:
    // starts_ holds the code-unit offset of each character boundary plus the end, so character i
    // spans [starts_[i], starts_[i+1]); text_ is held by reference and must outlive the compiler.
    explicit Compiler(const QString& text)
        : text_(text), starts_(vlunicode::characterBoundaries(text)) {}

    // Scans the whole text at depth 0; ranges everywhere here are in characters, not code units.
    std::shared_ptr<const VLFormatProgram> compileAll() { return compile(0, count(), 0); }

    // Walks characters from start, counting parentheses and brackets and skipping quoted runs, and
    // returns the first delimiter met at nesting zero. An unclosed quote, or a closer with no
    // opener, returns last. For "a(b,c),d" with "," from 0, the comma at 3 lies inside parentheses
    // and 6 is returned. `first` only names the range reported if the step limit is hit.
    qsizetype findClosing(qsizetype start, qsizetype last, QStringView delims, qsizetype first) {
        if (start >= last)
            return last;
        int parens = 0;
        int brackets = 0;
        for (qsizetype i = start; i < last; ++i) {
            step(first, last, i);
            if (parens == 0 && brackets == 0) {
                for (QChar d : delims) {
                    if (is(i, d.unicode()))
                        return i;
                }
            }
            if (is(i, u'\'')) {
                qsizetype j = i + 1;
                while (j < last && !is(j, u'\'')) step(first, last, j++);
                if (j >= last)
                    return last;
                i = j;
            } else if (is(i, u'(')) {
                ++parens;
            } else if (is(i, u')')) {
                if (--parens < 0)
                    return last;
            } else if (is(i, u'[')) {
                ++brackets;
            } else if (is(i, u']')) {
                if (--brackets < 0)
                    return last;
            }
        }
        return last;
    }

    // One less than the number of boundaries, since the last entry marks the end; for "a%b" the
    // boundaries are 0, 1, 2, 3 and the count is 3.
    qsizetype count() const { return qsizetype(starts_.size()) - 1; }

private:
    using Program = VLFormatProgram;
    using Node = VLFormatNode;

    // A character matches only when it is a single code unit equal to c, so a combining mark
    // attached to a syntax character keeps it from acting as syntax.
    bool is(qsizetype i, char16_t c) const {
        const auto k = std::size_t(i);
        return starts_[k + 1] - starts_[k] == 1 && text_[starts_[k]] == c;
    }

    // Converts a character range to a view of the code units it covers.
    QStringView slice(qsizetype first, qsizetype last) const {
        return QStringView(text_).mid(starts_[std::size_t(first)],
                                      starts_[std::size_t(last)] - starts_[std::size_t(first)]);
    }

    // The syntax error of the text [first, last) at a character position in it.
    [[noreturn]] void fail(qsizetype first, qsizetype last, qsizetype at) const {
        // The position is counted in characters from the start of the failing range, not of the
        // whole format string.
        throw VLFormatterError::invalidSyntax(slice(first, last).toString(), at - first);
    }

    // Every loop over characters calls this, so the total across all ranges, rescans included, is
    // bounded by kMaxScanSteps for one compiler.
    void step(qsizetype first, qsizetype last, qsizetype at) {
        if (++steps_ > kMaxScanSteps)
            fail(first, last, at);
    }

    // Adjacent literals join into one node and count one unit of work, so "abc" costs 1, not 3.
    static void appendText(Program& program, QStringView text) {
        if (!program.nodes.empty() && program.nodes.back().kind == Node::Kind::text) {
            program.nodes.back().text += text;
            return;
        }
        Node node;
        node.text = text.toString();
        program.nodes.push_back(std::move(node));
        program.work = saturatingAdd(program.work, 1);
    }

    // A node costs 1 plus the work of its child programs, added to this program's running total;
    // passing kMaxWork fails at the construct's opening position. A memoized child used by two
    // nodes is counted at each use.
    void addNode(Program& program, Node node, qsizetype first, qsizetype last, qsizetype at) {
        std::uint64_t work = 1;
        for (const auto& child : node.children) work = saturatingAdd(work, child->work);
        program.work = saturatingAdd(program.work, work);
        if (program.work > VLFormatter::kMaxWork)
            fail(first, last, at);
        program.nodes.push_back(std::move(node));
    }

    // The program of the range [first, last), one level below `depth`; `at` is where the
    // construct opened in the enclosing text [outerFirst, outerLast).
    std::shared_ptr<const Program> child(qsizetype first, qsizetype last, int depth,
                                         qsizetype outerFirst, qsizetype outerLast, qsizetype at) {
        // Nesting is checked before the memo, so no range deeper than kMaxNesting is ever scanned.
        if (depth + 1 > VLFormatter::kMaxNesting)
            fail(outerFirst, outerLast, at);
        // The key includes the depth because the same range scanned at another depth reaches the
        // nesting bound at a different point.
        const auto key = std::make_tuple(first, last, depth + 1);
        if (auto it = memo_.find(key); it != memo_.end())
            return it->second;
        // If compile throws, nothing is stored in the memo and the error leaves the whole scan.
        auto program = compile(first, last, depth + 1);
        memo_.emplace(key, program);
        return program;
    }

    // Dispatches on each character: '%' starts a field, '$' a call, a quote a literal and '[' a
    // section. A ']' reached here has no '[' in this range and is an error; anything else is
    // literal text. Each handler returns the position after what it consumed.
    std::shared_ptr<const Program> compile(qsizetype first, qsizetype last, int depth) {
        auto program = std::make_shared<Program>();
        qsizetype p = first;
        while (p < last) {
            step(first, last, p);
            if (is(p, u'%')) {
                p = placeholder(*program, p, first, last);
            } else if (is(p, u'$')) {
                p = call(*program, p, first, last, depth);
            } else if (is(p, u'\'')) {
                p = quoted(*program, p, first, last);
            } else if (is(p, u'[')) {
                p = section(*program, p, first, last, depth);
            } else if (is(p, u']')) {
                fail(first, last, p);
            } else {
                appendText(*program, slice(p, p + 1));
                ++p;
            }
        }
        return program;
    }

    // A '%' as the last character of the range is an unclosed field, and "%%" gives a literal
    // percent sign. Otherwise the name runs to the next '%', so "%artist%" is a tag field named
    // artist and "%_codec%" an information field keyed codec.
    qsizetype placeholder(Program& program, qsizetype p, qsizetype first, qsizetype last) {
        if (p == last - 1)
            fail(first, last, last);
        if (is(p + 1, u'%')) {
            appendText(program, u"%");
            return p + 2;
        }
        qsizetype q = p + 2;
        while (q < last && !is(q, u'%')) step(first, last, q++);
        if (q >= last)
            fail(first, last, last);
        const QStringView name = slice(p + 1, q);
        Node node;
        if (name.startsWith(u'_')) {
            node.kind = Node::Kind::infoField;
            node.text = name.mid(1).toString();
            node.dynamicKey = vlunicode::lowercased(node.text);
        } else {
            node.kind = Node::Kind::tagField;
            node.text = name.toString();
        }
        node.name = node.text.toStdString();
        addNode(program, std::move(node), first, last, p);
        return q + 1;
    }

    // A '$' that ends the range, or has no '(' after it, is literal text. Otherwise the arguments
    // lie between the '(' and its matching ')', split at commas at nesting zero, and each is
    // scanned as a child. For "$add(1,2)", open is 4, close is 8 and the children cover [5, 6) and
    // [7, 8); "$f()" gives one empty argument.
    qsizetype call(Program& program, qsizetype p, qsizetype first, qsizetype last, int depth) {
        if (p == last - 1) {
            appendText(program, u"$");
            return last;
        }
        qsizetype open = p + 2;
        while (open < last && !is(open, u'(')) step(first, last, open++);
        if (open >= last) {
            appendText(program, u"$");
            return p + 1;
        }
        // Its arguments would nest too deep: no need to look for their ends.
        if (depth + 1 > VLFormatter::kMaxNesting)
            fail(first, last, p);
        // An unbalanced call fails at the end of the range rather than at the '$'.
        const qsizetype close = findClosing(open + 1, last, u")", first);
        if (close >= last)
            fail(first, last, last);

        Node node;
        for (qsizetype s = open + 1;;) {
            const qsizetype d = findClosing(s, last, u",)", first);
            // A delimiter at the range end, past close, or other than a comma or ')' means the
            // argument list is broken, and the scan fails at that position.
            if (d >= last || d > close || !(is(d, u',') || is(d, u')')))
                fail(first, last, d);
            node.children.push_back(child(s, d, depth, first, last, p));
            if (d == close)
                break;
            s = d + 1;
        }

        // The name is lower-cased before the lookup, so $IF and $if look up the same key.
        const QString name = vlunicode::lowercased(slice(p + 1, open));
        const VLFormatterFunctionEntry* entry =
            VLFormatter::buildFunctionTable().value(name, nullptr);
        if (entry == nullptr) {
            // The arguments were scanned (their errors count and their fields are counted);
            // the name, the parentheses and the arguments are then scanned again as text.
            node.kind = Node::Kind::unknownCall;
            addNode(program, std::move(node), first, last, p);
            appendText(program, u"$");
            return p + 1;
        }
        // Only entries that carry an arity error are checked here; other functions check their
        // argument counts when they run.
        if (entry->arityError && qsizetype(node.children.size()) != entry->exactArguments) {
            throw VLFormatterError(*entry->arityError);
        }
        node.kind = Node::Kind::call;
        node.function = entry;
        addNode(program, std::move(node), first, last, p);
        return close + 1;
    }

    // "''" gives one literal quote. Otherwise everything up to the next quote is literal text,
    // '%', '$' and brackets included. An unclosed quote fails at the range end.
    qsizetype quoted(Program& program, qsizetype p, qsizetype first, qsizetype last) {
        if (p == last - 1)
            fail(first, last, last);
        if (is(p + 1, u'\'')) {
            appendText(program, u"'");
            return p + 2;
        }
        qsizetype q = p + 2;
        while (q < last && !is(q, u'\'')) step(first, last, q++);
        if (q >= last)
            fail(first, last, last);
        appendText(program, slice(p + 1, q));
        return q + 1;
    }

    // The depth is checked before looking for the ']', so nesting that is too deep fails at the
    // '[' without scanning to its end.
    qsizetype section(Program& program, qsizetype p, qsizetype first, qsizetype last, int depth) {
        if (depth + 1 > VLFormatter::kMaxNesting)
            fail(first, last, p);
        const qsizetype close = findClosing(p + 1, last, u"]", first);
        if (close >= last)
            fail(first, last, last);
        Node node;
        node.kind = Node::Kind::section;
        node.children.push_back(child(p + 1, close, depth, first, last, p));
        addNode(program, std::move(node), first, last, p);
        return close + 1;
    }

    // A reference, so the string passed in must outlive the compiler; findClosingDelimiter makes a
    // local copy for this reason.
    const QString& text_;
    std::vector<qsizetype> starts_;
    std::uint64_t steps_ = 0;
    // Child programs keyed by character range and depth, shared by nodes that cover the same
    // range.
    std::map<std::tuple<qsizetype, qsizetype, int>, std::shared_ptr<const Program>> memo_;
};

// What every node of one run reads; the two pointers are null when the formatter has no
// replacements or no invalid-character set.
struct RunContext {
    const VLFormatterRecord& meta;
    const VLDynamicInfo& dynamicInfo;
    const VLReplacementList* userReplace;
    const vlunicode::VLCharacterSet* invalidCharacters;
    const QString& replacement;
};

// Replacements run in list order on the value so far, so a later pair sees what earlier ones
// produced; pairs with an empty search text are skipped.
void applyUserReplace(const RunContext& context, QString& value) {
    if (context.userReplace == nullptr)
        return;
    for (const auto& [from, to] : *context.userReplace) {
        if (!from.isEmpty())
            value.replace(from, to);
    }
}

// Appends the program's output to out, and adds to found one for each field that gave a non-empty
// value, plus what calls and sections count.
void run(const VLFormatProgram& program, const RunContext& context, VLFormatterOutput& out,
         std::uint64_t& found) {
    using Kind = VLFormatNode::Kind;
    for (const VLFormatNode& node : program.nodes) {
        switch (node.kind) {
            case Kind::text:
                out.appendLiteral(node.text);
                break;
            case Kind::tagField: {
                // Index 0: a field with several values gives its first here; $meta reaches the
                // others.
                QString value = context.meta.metaGet(node.name, 0);
                if (value.isEmpty())
                    break;
                // Counted before the fullness check, so sections and conditions still see the
                // field after the output has run out of room.
                found = saturatingAdd(found, 1);
                if (out.isFull())
                    break;  // nothing more fits: spare the replacements
                applyUserReplace(context, value);
                // Invalid characters are replaced only in tag values, after the user's
                // replacements.
                if (context.invalidCharacters != nullptr) {
                    value = vlunicode::replacingCharacters(value, *context.invalidCharacters,
                                                           context.replacement);
                }
                out.append(value);
                break;
            }
            case Kind::infoField: {
                // Information from the record comes first; the dynamic table is consulted only
                // when that is empty.
                QString value = context.meta.infoGet(node.name);
                if (value.isEmpty())
                    value = context.dynamicInfo.value(node.dynamicKey);
                if (value.isEmpty())
                    break;
                found = saturatingAdd(found, 1);
                if (out.isFull())
                    break;
                applyUserReplace(context, value);
                // The file's own information (its folder path) describes the file system, not
                // tag data: a file name may take its separators as folders.
                out.appendLiteral(value);
                break;
            }
            case Kind::call: {
                // All arguments are evaluated in order before the function runs, each into its own
                // nested output.
                QVarLengthArray<QString, 8> texts;
                QVarLengthArray<std::uint64_t, 8> counts;
                // Kept only while literal text is tracked, to see which argument the result
                // passes through.
                std::vector<VLFormatterOutput> trackedArguments;
                for (const auto& argument : node.children) {
                    VLFormatterOutput argumentOut = out.nested(out.tracksLiteralText());
                    std::uint64_t argumentFound = 0;
                    run(*argument, context, argumentOut, argumentFound);
                    if (out.tracksLiteralText()) {
                        texts.push_back(argumentOut.text());
                        trackedArguments.push_back(std::move(argumentOut));
                    } else {
                        texts.push_back(argumentOut.takeText());
                    }
                    counts.push_back(argumentFound);
                    // Fields found in the arguments count toward the enclosing total even when the
                    // function discards their text.
                    found = saturatingAdd(found, argumentFound);
                }
                const qsizetype begin = out.text().size();
                // The function gets the argument texts, each argument's own found count, the
                // running total, the output and the record; the predicate functions set
                // call.found.
                const VLFormatterCall call{
                    std::span<const QString>(texts.data(), texts.size()),
                    std::span<const std::uint64_t>(counts.data(), counts.size()), found, out,
                    context.meta};
                node.function->function(call);
                // When the function's whole result equals one tracked argument's text, as when
                // $if2 returns its first argument, the output is told that this range came from
                // that argument; only the first match counts.
                for (const VLFormatterOutput& argument : trackedArguments) {
                    if (out.text().size() - begin == argument.text().size() &&
                        QStringView(out.text()).mid(begin) == QStringView(argument.text())) {
                        out.notePassedThrough(begin, argument);
                        break;
                    }
                }
                break;
            }
            // The node stands for a name and arguments that compile rescans as text; running the
            // arguments here only counts their fields, and their output is dropped.
            case Kind::unknownCall:
                for (const auto& argument : node.children) {
                    VLFormatterOutput ignored = out.nested(false);
                    std::uint64_t argumentFound = 0;
                    run(*argument, context, ignored, argumentFound);
                    found = saturatingAdd(found, argumentFound);
                }
                break;
            case Kind::section: {
                // For "[%album% - ]", the album and " - " are appended only when the album gave a
                // value; otherwise the section's text is dropped and nothing is counted.
                VLFormatterOutput sectionOut = out.nested(out.tracksLiteralText());
                std::uint64_t sectionFound = 0;
                run(*node.children.front(), context, sectionOut, sectionFound);
                if (sectionFound > 0) {
                    out.append(sectionOut);
                    found = saturatingAdd(found, sectionFound);
                }
                break;
            }
        }
    }
}

// Holds either the scanned program or the syntax error the scan threw, so a bad format string
// fails again without being rescanned.
struct CacheEntry {
    std::shared_ptr<const VLFormatProgram> program;
    std::optional<VLFormatterError> error;
};

}  // namespace

VLFormatter::VLFormatter(QString fmt, const VLFormatterRecord& meta, VLDynamicInfo dynamicInfo,
                         std::optional<VLReplacementList> userReplace,
                         std::optional<vlunicode::VLCharacterSet> invalidCharacters,
                         QString replacement)
    : fmt_(std::move(fmt)),
      meta_(meta),
      dynamicInfo_(std::move(dynamicInfo)),
      userReplace_(std::move(userReplace)),
      invalidCharacters_(std::move(invalidCharacters)),
      replacement_(std::move(replacement)) {}

// The child gets copies of the dynamic fields and settings but refers to the same record; its
// output and found count start empty.
VLFormatter VLFormatter::makeChild(QString text) const {
    return VLFormatter(std::move(text), meta_, dynamicInfo_, userReplace_, invalidCharacters_,
                       replacement_);
}

void VLFormatter::evaluate() {
    // An empty format string produces no output and no error, and does not touch the cache.
    if (fmt_.isEmpty())
        return;
    const auto program = compile(fmt_);
    const RunContext context{meta_, dynamicInfo_, userReplace_ ? &*userReplace_ : nullptr,
                             invalidCharacters_ ? &*invalidCharacters_ : nullptr, replacement_};
    // One length budget for the whole run, lent to the output by pointer.
    qsizetype room = VLFormatterOutput::kMaxEvaluationLength;
    // Clears the pointer on every exit, exceptions included, since room is a local that ends with
    // this call.
    struct RoomScope {
        VLFormatterOutput& output;
        ~RoomScope() { output.setSharedRoom(nullptr); }
    } scope{output_};
    output_.setSharedRoom(&room);
    run(*program, context, output_, found_);
}

qsizetype VLFormatter::findClosingDelimiter(QStringView text, qsizetype start,
                                            QStringView delimiters) {
    // Compiler keeps a reference to its text, so the view is copied into a string that lives
    // through the search.
    const QString copy = text.toString();
    Compiler compiler(copy);
    const qsizetype last = compiler.count();
    // Hitting the step limit throws; that is reported the same way as finding no delimiter.
    try {
        return compiler.findClosing(start, last, delimiters, 0);
    } catch (const VLFormatterError&) {
        return last;
    }
}

const QHash<QString, const VLFormatterFunctionEntry*>& VLFormatter::buildFunctionTable() {
    // Built on first use; C++ guarantees that a function-local static is initialised once, even
    // with several threads.
    static const QHash<QString, const VLFormatterFunctionEntry*> table = [] {
        QHash<QString, const VLFormatterFunctionEntry*> map;
        for (const auto& entry : VLFormatterFunctionTable) {
            map.insert(QString::fromLatin1(entry.name), &entry);
        }
        return map;
    }();
    return table;
}

std::shared_ptr<const VLFormatProgram> VLFormatter::compile(const QString& fmt) {
    if (fmt.size() > kMaxCachedLength)
        return Compiler(fmt).compileAll();
    // One cache per thread, so there is no locking; strings longer than kMaxCachedLength are
    // scanned afresh above and never stored.
    thread_local QHash<QString, CacheEntry> cache;
    auto it = cache.constFind(fmt);
    if (it == cache.constEnd()) {
        // At kCacheSize entries the cache is emptied whole rather than evicting one entry.
        if (cache.size() >= kCacheSize)
            cache.clear();
        CacheEntry entry;
        try {
            entry.program = Compiler(fmt).compileAll();
        } catch (const VLFormatterError& error) {
            entry.error = error;
        }
        it = cache.insert(fmt, std::move(entry));
    }
    // A cached error is thrown again on each use.
    if (it->error)
        throw *it->error;
    return it->program;
}

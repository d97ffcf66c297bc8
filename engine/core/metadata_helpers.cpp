// The non-virtual record operations, written once over the virtual ones.
#include "core/metadata_helpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/pfc_number.h"
#include "core/pfc_path.h"

namespace meta_data {

namespace {

const char* or_empty(const char* text) {
    return text ? text : "";
}

// An index at or past count leaves every bit false, so removing through the mask removes nothing.
field_mask single_bit(std::size_t count, std::size_t i) {
    field_mask mask(count, false);
    if (i < count)
        mask[i] = true;
    return mask;
}

// Whether the name begins with the prefix, ASCII letters compared without case.
bool starts_with_folded(const char* name, const char* prefix) {
    // The loop ends when the prefix does; a name that ends first meets a null that differs from
    // the prefix character. "ARTIST" begins with "art", and an empty prefix matches every name.
    for (; *prefix; ++name, ++prefix) {
        char a = *name;
        char b = *prefix;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b || a == 0)
            return false;
    }
    return true;
}

}  // namespace

// ---- Meta fields ----

bool IMetaData_v2::MetaExists(const char* name) const {
    return MetaFind(name) != npos;
}

void IMetaData_v2::MetaRemove(const char* name) {
    const std::size_t i = MetaFind(name);
    if (i != npos)
        MetaRemoveIndex(i);
}

void IMetaData_v2::MetaRemoveIndex(std::size_t i) {
    MetaRemoveMask(single_bit(MetaGetCount(), i));
}

void IMetaData_v2::MetaRemoveAll() {
    MetaRemoveMask(field_mask(MetaGetCount(), true));
}

// An existing field gets the value appended after its last value, and its index is returned;
// otherwise a new field is created.
std::size_t IMetaData_v2::MetaAdd(const char* name, const char* value) {
    const std::size_t i = MetaFind(name);
    if (i == npos)
        return MetaAddField(name, value);
    MetaInsertValue(i, MetaEnumValueCount(i), value);
    return i;
}

const char* IMetaData_v2::MetaGet(const char* name, std::size_t j) const {
    const std::size_t i = MetaFind(name);
    if (i == npos || j >= MetaEnumValueCount(i))
        return "";
    return MetaEnumValue(i, j);
}

bool IMetaData_v2::MetaFormat(const char* name, pfc::string_base& out,
                              const char* separator) const {
    // Reset first, so a missing field leaves out empty. Values [a, b] with "; " give "a; b".
    out.reset();
    const std::size_t i = MetaFind(name);
    if (i == npos)
        return false;
    const std::size_t count = MetaEnumValueCount(i);
    for (std::size_t j = 0; j < count; ++j) {
        if (j > 0 && separator)
            out.add_string(separator);
        out.add_string(MetaEnumValue(i, j));
    }
    return true;
}

// Reads value j, adds the separator only when that value is not empty, and writes the whole field
// back through MetaSet. With "a", ", " and "b" the result is "a, b"; with no value it is "b".
void IMetaData_v2::MetaAppendValue(const char* name, const char* text, const char* separator,
                                   std::size_t j) {
    pfc::stringLite value(MetaGet(name, j));
    if (separator && !value.is_empty())
        value += separator;
    value += or_empty(text);
    MetaSet(name, value);
}

// A missing field is set to value and gives true. A first value equal to substitute under
// NamesEqual gives false with no change. A first value exactly equal to value gives true with no
// change. Any other first value is replaced by substitute, giving false: first "Rock", value "Pop"
// and substitute "Various" write "Various".
bool IMetaData_v2::MetaSetMultiple(const char* name, const char* value, const char* substitute) {
    const std::size_t i = MetaFind(name);
    if (i == npos) {
        MetaSet(name, value);
        return true;
    }
    const char* first = MetaEnumValueCount(i) > 0 ? MetaEnumValue(i, 0) : "";
    if (NamesEqual(first, substitute))
        return false;
    if (std::strcmp(first, or_empty(value)) == 0)
        return true;
    MetaSet(name, substitute);
    return false;
}

bool IMetaData_v2::MetaHasValue(const char* name, const char* text) const {
    const std::size_t i = MetaFind(name);
    if (i == npos)
        return false;
    const std::size_t count = MetaEnumValueCount(i);
    for (std::size_t j = 0; j < count; ++j) {
        if (NamesEqual(MetaEnumValue(i, j), text))
            return true;
    }
    return false;
}

// n counts from 0, unlike CoverGetOfType. A null prefix matches every name.
std::size_t IMetaData_v2::MetaFindPrefix(const char* prefix, std::size_t n) const {
    const std::size_t count = MetaGetCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (!starts_with_folded(MetaEnumName(i), or_empty(prefix)))
            continue;
        if (n == 0)
            return i;
        --n;
    }
    return npos;
}

std::size_t IMetaData_v2::MetaGetTotalValueCount() const {
    std::size_t total = 0;
    const std::size_t count = MetaGetCount();
    for (std::size_t i = 0; i < count; ++i) total += MetaEnumValueCount(i);
    return total;
}

int IMetaData_v2::MetaGetTrackNumber() const {
    const char* text = MetaGet("Track", 0);
    // strtol sets errno only on overflow, so it is cleared first. "7/12" gives 7, while text
    // without leading digits, a missing field or a value outside the int range gives 0.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

bool IMetaData_v2::IsEmpty() const {
    return MetaGetCount() == 0 && BinaryGetCount() == 0 && CoverGetCount() == 0;
}

// ---- Information fields ----

bool IMetaData_v2::InfoExists(const char* name) const {
    return InfoFind(name) != npos;
}

const char* IMetaData_v2::InfoGet(const char* name) const {
    const std::size_t i = InfoFind(name);
    return i == npos ? "" : InfoEnumValue(i);
}

// Answers true only when the field existed.
bool IMetaData_v2::InfoRemove(const char* name) {
    const std::size_t i = InfoFind(name);
    if (i == npos)
        return false;
    InfoRemoveIndex(i);
    return true;
}

void IMetaData_v2::InfoRemoveIndex(std::size_t i) {
    InfoRemoveMask(single_bit(InfoGetCount(), i));
}

std::int64_t IMetaData_v2::InfoGetInt(const char* name) const {
    return pfc::atoi64_ex(InfoGet(name));
}

void IMetaData_v2::InfoSetInt(const char* name, std::int64_t value) {
    InfoSet(name, pfc::format_int(value));
}

void IMetaData_v2::InfoSetFloat(const char* name, unsigned decimals, double value) {
    InfoSet(name, pfc::format_float(value, 0, decimals));
}

void IMetaData_v2::InfoSetLength(std::int64_t seconds) {
    InfoSetInt(info::length_seconds, seconds);
    InfoSet(info::length, pfc::format_duration(static_cast<std::uint64_t>(seconds)));
}

// Builds the value the same way as MetaAppendValue, but on an information field.
void IMetaData_v2::InfoAppend(const char* name, const char* text, const char* separator) {
    pfc::stringLite value(InfoGet(name));
    if (separator && !value.is_empty())
        value += separator;
    value += or_empty(text);
    InfoSet(name, value);
}

void IMetaData_v2::InfoSetFilename(const char* file_name) {
    file_name = or_empty(file_name);
    InfoSet(info::filename_ext, file_name);
    InfoSet(info::filename, pfc::string_filename(file_name));
    const pfc::stringLite extension = pfc::string_extension(file_name);
    // A leading dot from string_extension is dropped; any other result stores an empty extension.
    InfoSet(info::extension, extension.starts_with('.') ? extension.get_ptr() + 1 : "");
    // The path joins the stored folder path with this name. InfoSetFolderpath does the same the
    // other way round, so whichever of the two runs last writes the full path.
    pfc::stringLite path(InfoGet(info::folderpath));
    path += file_name;
    InfoSet(info::path, path);
}

void IMetaData_v2::InfoSetFolderpath(const char* folder_path) {
    pfc::stringLite folder(or_empty(folder_path));
    // With a slash always appended, the length is at least 1, so cutting the last character below
    // cannot underflow.
    if (!folder.ends_with('/'))
        folder += '/';
    InfoSet(info::folderpath, folder);

    // The trailing slash is cut so that naming takes the last folder rather than an empty tail.
    // The parent gets the same treatment below.
    pfc::stringLite copy = folder.subString(0, folder.length() - 1);
    InfoSet(info::directory, pfc::string_filename_ext(copy));
    pfc::stringLite parent = pfc::string_directory(copy);
    if (parent.ends_with('/'))
        parent.truncate(parent.length() - 1);
    InfoSet(info::parent_directory, pfc::string_filename_ext(parent));

    pfc::stringLite path(folder);
    path += InfoGet(info::filename_ext);
    InfoSet(info::path, path);
}

}  // namespace meta_data

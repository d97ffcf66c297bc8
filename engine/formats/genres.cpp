/*
 * Maps ID3v1 genre numbers to names and back through ID3v1GenreList; unknown numbers give empty
 * text, unknown names kID3v1NoGenre.
 */
#include "formats/genres.h"

#include "formats/ascii_case.h"

#include <cstddef>

std::string_view ID3v1GenreName(uint32_t number) {
    return number < ID3v1GenreList.size() ? ID3v1GenreList[number] : std::string_view();
}

uint8_t ID3v1GenreNumber(std::string_view name) {
    // A linear scan over all 148 names; the first case-insensitive match wins.
    for (size_t i = 0; i < ID3v1GenreList.size(); ++i) {
        if (EqualsIgnoringAsciiCase(ID3v1GenreList[i], name))
            return static_cast<uint8_t>(i);
    }
    return kID3v1NoGenre;
}

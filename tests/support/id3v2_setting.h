// The process-wide ID3v2 version setting, changed for one test and put back when it ends.
#pragma once

#include "handler/audio_file_handler.h"

namespace velora_test {

class scoped_id3v2_type {
public:
    explicit scoped_id3v2_type(VLTagID3v2Type type) : saved_(GetID3v2Type()) { SetID3v2Type(type); }
    ~scoped_id3v2_type() { SetID3v2Type(saved_); }
    scoped_id3v2_type(const scoped_id3v2_type&) = delete;
    scoped_id3v2_type& operator=(const scoped_id3v2_type&) = delete;

private:
    VLTagID3v2Type saved_;
};

}  // namespace velora_test

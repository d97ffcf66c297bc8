// Closes a file descriptor when it goes out of scope.
#pragma once

#include <unistd.h>

class descriptor_holder {
public:
    explicit descriptor_holder(int descriptor) : descriptor_(descriptor) {}
    ~descriptor_holder() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    descriptor_holder(const descriptor_holder&) = delete;
    descriptor_holder& operator=(const descriptor_holder&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

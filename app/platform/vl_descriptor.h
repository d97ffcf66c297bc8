// An open file descriptor that is closed when the object goes.
#pragma once

#include <unistd.h>

#include <utility>

class VLDescriptor {
public:
    explicit VLDescriptor(int descriptor) : descriptor_(descriptor) {}
    VLDescriptor(const VLDescriptor&) = delete;
    VLDescriptor& operator=(const VLDescriptor&) = delete;
    ~VLDescriptor() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

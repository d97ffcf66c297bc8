// When a test program's run has failed while the reversed folder listing
// (support/reverse_listing.c) was preloaded, says so after the results: a case that takes a
// folder's order for the order it made its files in fails under it on every machine, and the
// note tells how to see that it is the order.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

bool listingReversed() {
    using Probe = int (*)();
    const auto probe = reinterpret_cast<Probe>(dlsym(RTLD_DEFAULT, "velora_listing_reversed"));
    return probe && probe() != 0;
}

class ListingOrderNote : public testing::Environment {
public:
    void TearDown() override {
        if (testing::UnitTest::GetInstance()->failed_test_count() == 0 || !listingReversed())
            return;
        std::fprintf(stderr,
                     "Note: in this run every folder listed its entries in reverse order of "
                     "their names (LD_PRELOAD=libvelora_reverse_listing.so). A case that fails "
                     "here and passes with VELORA_LISTING_ORDER=native in the environment takes "
                     "a folder's order for the order it made its files in: ask for a file's row "
                     "or sort what the folder lists.\n");
    }
};

[[maybe_unused]] testing::Environment* const note =
    testing::AddGlobalTestEnvironment(new ListingOrderNote);

}  // namespace

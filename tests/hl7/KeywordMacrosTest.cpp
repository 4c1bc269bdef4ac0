// The public headers in a translation unit where Qt's keyword macros are defined
// (the window's): no identifier of theirs may be taken by a macro.
#define slots
#define signals public
#define emit

#include <gtest/gtest.h>

#include <qaxhl7/UHL7.h>

namespace qax {
namespace {

TEST(KeywordMacros, ReadingStillSeesEveryPart) {
    TCompositeCX id;
    id.LireComposite("123456^7^CI^HOSP^MR^FAC");
    EXPECT_EQ(id.ID.str(), "123456");
    EXPECT_EQ(id.GenererComposite(), "123456^7^CI^HOSP^MR^FAC");
}

}  // namespace
}  // namespace qax

// The list of segment classes against the classes themselves and the
// catalogue: every class a line is added for is checked here without more.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

#include <qaxhl7/DeclarationCheck.h>
#include <qaxhl7/SegmentCatalog.h>
#include <qaxhl7/SegmentRegistry.h>
#include "RegistryTypes.h"

namespace qax {
namespace {

TEST(SegmentRegistry, EachRowNamesItsClassAndTheCatalogueFindsIt) {
    std::set<std::string_view> segments;
    std::apply(
        [&](const auto&... row) {
            auto check = [&](const auto& r) {
                using T = typename std::remove_cvref_t<decltype(r)>::Type;
                SCOPED_TRACE(r.ClassName);
                EXPECT_TRUE(segments.insert(r.Segment).second) << "segment listed twice";
                EXPECT_EQ(T().Name.str(), r.Segment);
                EXPECT_EQ(SegmentClassName(r.Segment), r.ClassName);
            };
            (check(row), ...);
        },
        kSegmentClasses);
    EXPECT_EQ(segments.size(), SegmentTypes::size);
}

// The class name the list gives T.
template <class T>
std::string_view RegisteredClassName() {
    std::string_view name;
    std::apply(
        [&](const auto&... row) {
            ((std::is_same_v<typename std::remove_cvref_t<decltype(row)>::Type, T>
                  ? (void)(name = row.ClassName)
                  : (void)0),
             ...);
        },
        kSegmentClasses);
    return name;
}

template <class T>
class RegisteredSegment : public testing::Test {};
using AllSegments = test::TypesWhere<SegmentTypes>::type;
TYPED_TEST_SUITE(RegisteredSegment, AllSegments);

TYPED_TEST(RegisteredSegment, DeclarationIsSoundAndAFreshLineReadsBack) {
    const DeclarationProblem problem = FindDeclarationProblem<TypeParam>();
    EXPECT_FALSE(problem) << problem.name << ": " << problem.what;
    const std::string line = TypeParam().GenererSegment();
    TypeParam read;
    read.LireSegment(line);
    EXPECT_EQ(read.GenererSegment(), line);
    // The catalogue lists the line with this very class.
    const std::string_view class_name = ListSegmentLine(line, [](const ListedField&) {});
    EXPECT_EQ(class_name, RegisteredClassName<TypeParam>());
}

}  // namespace
}  // namespace qax

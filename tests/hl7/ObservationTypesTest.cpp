// Observation values: '~' between components, the abstract base, and use
// through a base reference as the observation segment holds them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include <qaxhl7/UHL7.h>

namespace qax {
namespace {

TEST(ObservationTypes, BaseOperationsAreAbstract) {
    static_assert(std::is_abstract_v<TCompositeOBX>);
    // The base's own operations, reached as a derived class would reach them.
    struct Bare : TCompositeOBX {
        // The qualified call bypasses virtual dispatch and runs the base's own body; an
        // unqualified one would call this override again without end.
        std::string GenererComposite() const override { return TCompositeOBX::GenererComposite(); }
        void LireComposite(std::string_view text) override { TCompositeOBX::LireComposite(text); }
        void ListComponents(const std::string&, int, const FieldSink&) const override {}
    } bare;
    EXPECT_THROW(bare.GenererComposite(), EAbstractError);
    EXPECT_THROW(bare.LireComposite("A~B"), EAbstractError);
}

TEST(ObservationTypes, WorkThroughTheBase) {
    std::unique_ptr<TCompositeOBX> value = std::make_unique<TCompositeAR2>();
    // Read and written through virtual calls on the base pointer. The date is the sixth component
    // and the state the ninth; the empty ones keep their separators, so the text comes back
    // unchanged.
    value->LireComposite("C1~Desc~O~~~20111231~~~ACTIF");
    EXPECT_EQ(value->GenererComposite(), "C1~Desc~O~~~20111231~~~ACTIF");
    // Valid because the object was created as TCompositeAR2 above; static_cast makes no check at
    // run time.
    const auto& ar2 = static_cast<const TCompositeAR2&>(*value);
    EXPECT_EQ(ar2.End_Date.DateComposite, EncodeDate(2011, 12, 31));
    EXPECT_EQ(ar2.Etat, "ACTIF");
    EXPECT_EQ(ar2.Episod_Number, "");
}

TEST(ObservationTypes, WritesAlerts) {
    TCompositeARO aro;
    aro.Code = "C1";
    aro.Description = "Desc";
    aro.Usager_Colonise = "O";
    aro.End_Date.DateComposite = EncodeDate(2011, 12, 31);
    EXPECT_EQ(aro.GenererComposite(), "C1~Desc~O~~~20111231");

    TCompositeAR2 ar2;
    ar2.Code = "C1";
    ar2.Description = "Desc";
    ar2.Usager_Colonise = "O";
    ar2.End_Date.DateComposite = EncodeDate(2011, 12, 31);
    ar2.Etat = "ACTIF";
    EXPECT_EQ(ar2.GenererComposite(), "C1~Desc~O~~~20111231~~~ACTIF");

    // Only "^" inside a value: the value is escaped, the separator stays '~'.
    ar2.Comment = "a^b";
    EXPECT_EQ(ar2.GenererComposite(), "C1~Desc~O~~~20111231~a\\S\\b~~ACTIF");
}

TEST(ObservationTypes, ReadsHistoryItem) {
    TCompositeOAC oac;
    oac.LireComposite("12~HTA~Hypertension~~~Note~20110101~~");
    EXPECT_EQ(oac.Antecedent_Identifiant, "12");
    EXPECT_EQ(oac.Antecedent_Code, "HTA");
    EXPECT_EQ(oac.Antecedent_Description, "Hypertension");
    EXPECT_EQ(oac.Type_Antecedent_Code, "");
    EXPECT_EQ(oac.Texte_Complementaire, "Note");
    EXPECT_EQ(oac.Date_Enregistrement.DateComposite, EncodeDate(2011, 1, 1));
    EXPECT_EQ(oac.Date_Revision.DateComposite, 0);
    EXPECT_EQ(oac.Date_Inactivation.DateComposite, 0);
    // An empty text is written as nothing, but a date of 0 is written as two double quotes, so the
    // two empty dates at the end of the input make the output differ from what was read.
    EXPECT_EQ(oac.GenererComposite(), "12~HTA~Hypertension~~~Note~20110101~\"\"~\"\"");

    // A longer text keeps its first 9 characters.
    oac.LireComposite("1234567890");
    EXPECT_EQ(oac.Antecedent_Identifiant, "123456789");
}

TEST(ObservationTypes, SeparatorInsideAValueIsEscapedAndReadLiterally) {
    TCompositeARO aro;
    aro.Description = "a~b";
    const std::string text = aro.GenererComposite();
    // The tilde becomes \R\, so a later split on the separator keeps the description in one piece.
    // The closing quotes are the unset end date.
    EXPECT_EQ(text, "~a\\R\\b~~~~\"\"");

    TCompositeARO read;
    read.LireComposite(text);
    EXPECT_EQ(read.Description, "a\\R\\b");
    EXPECT_EQ(read.Usager_Colonise, "");
}

}  // namespace
}  // namespace qax

// Observation values: the site's structured values carried in the observation
// value field. Their components are joined by '~', and the observation segment
// holds them through the abstract TCompositeOBX.
#pragma once

#include <string>
#include <string_view>

#include <qaxhl7/CompositeBase.h>
#include <qaxhl7/DateTypes.h>
#include <qaxhl7/FieldLister.h>

namespace qax {

// Base of the observation values: abstract, each concrete value class gives
// both operations. Calling the base's own (TCompositeOBX::GenererComposite())
// raises EAbstractError.
class TCompositeOBX : public TComposite {
public:
    static constexpr char ComponentSeparator = '~';

    virtual ~TCompositeOBX();
    virtual std::string GenererComposite() const = 0;
    virtual void LireComposite(std::string_view Line) = 0;
    // Each non-empty component, named, below `place` ("OBX-5.1").
    virtual void ListComponents(const std::string& place, int depth,
                                const FieldSink& sink) const = 0;
};

// The operations of an observation value, from its declaration.
template <class Derived>
class ObservationValue : public TCompositeOBX {
public:
    static constexpr std::size_t Capacity = MaxComponents;
    static constexpr std::size_t SlotOf(std::size_t position) { return position - 1; }

    std::string GenererComposite() const override {
        return detail::Generate(static_cast<const Derived&>(*this), ComponentSeparator);
    }
    void LireComposite(std::string_view Line) override {
        detail::Read(static_cast<Derived&>(*this), Line, ComponentSeparator,
                     [](std::size_t position) { return detail::ComponentPlace(position); });
    }
    void ListComponents(const std::string& place, int depth, const FieldSink& sink) const override {
        detail::ListComponents(place, static_cast<const Derived&>(*this), depth, sink);
    }
};

// History item. Its three dates are unset on a fresh object, which therefore
// writes ~~~~~~""~""~"".
class TCompositeOAC final : public ObservationValue<TCompositeOAC> {
public:
    BoundedText<9> Antecedent_Identifiant;
    BoundedText<20> Antecedent_Code;
    BoundedText<75> Antecedent_Description;
    BoundedText<20> Type_Antecedent_Code;
    BoundedText<75> Type_Antecedent_Description;
    BoundedText<225> Texte_Complementaire;
    TCompositeDT Date_Enregistrement;
    TCompositeDT Date_Revision;
    TCompositeDT Date_Inactivation;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Antecedent_Identifiant));
        v(2, QAX_FIELD(s.Antecedent_Code));
        v(3, QAX_FIELD(s.Antecedent_Description));
        v(4, QAX_FIELD(s.Type_Antecedent_Code));
        v(5, QAX_FIELD(s.Type_Antecedent_Description));
        v(6, QAX_FIELD(s.Texte_Complementaire));
        v(7, QAX_FIELD(s.Date_Enregistrement));
        v(8, QAX_FIELD(s.Date_Revision));
        v(9, QAX_FIELD(s.Date_Inactivation));
    }
};

// Organism alert.
class TCompositeARO final : public ObservationValue<TCompositeARO> {
public:
    BoundedText<10> Code;
    BoundedText<30> Description;
    BoundedText<1> Usager_Colonise;
    BoundedText<1> Usager_Infecte;
    BoundedText<1> Usager_Contact_Personne_infectee;
    TCompositeDT End_Date;
    BoundedText<180> Comment;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Code));
        v(2, QAX_FIELD(s.Description));
        v(3, QAX_FIELD(s.Usager_Colonise));
        v(4, QAX_FIELD(s.Usager_Infecte));
        v(5, QAX_FIELD(s.Usager_Contact_Personne_infectee));
        v(6, QAX_FIELD(s.End_Date));
        v(7, QAX_FIELD(s.Comment));
    }
};

// Organism alert with episode and state: the components of TCompositeARO
// followed by two more. A sibling of TCompositeARO, not a kind of it.
class TCompositeAR2 final : public ObservationValue<TCompositeAR2> {
public:
    BoundedText<10> Code;
    BoundedText<30> Description;
    BoundedText<1> Usager_Colonise;
    BoundedText<1> Usager_Infecte;
    BoundedText<1> Usager_Contact_Personne_infectee;
    TCompositeDT End_Date;
    BoundedText<180> Comment;
    BoundedText<10> Episod_Number;
    BoundedText<10> Etat;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Code));
        v(2, QAX_FIELD(s.Description));
        v(3, QAX_FIELD(s.Usager_Colonise));
        v(4, QAX_FIELD(s.Usager_Infecte));
        v(5, QAX_FIELD(s.Usager_Contact_Personne_infectee));
        v(6, QAX_FIELD(s.End_Date));
        v(7, QAX_FIELD(s.Comment));
        v(8, QAX_FIELD(s.Episod_Number));
        v(9, QAX_FIELD(s.Etat));
    }
};

}  // namespace qax

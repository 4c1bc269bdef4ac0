// Observation values: the site's structured values carried in the observation
// value field. Their components are joined by '~', and the observation segment
// holds them through the abstract TCompositeOBX.
#pragma once

#include <string>
#include <string_view>

#include <qaxhl7/Composite.h>
#include <qaxhl7/DateTypes.h>

namespace qax {

// Base of the observation values. Generating or reading a bare TCompositeOBX
// raises EAbstractError.
class TCompositeOBX : public TComposite {
public:
    static constexpr char ComponentSeparator = '~';

    virtual ~TCompositeOBX();
    virtual std::string GenererComposite() const;
    virtual void LireComposite(std::string_view Line);
};

// Both operations of an observation value, from its declaration of positions.
template <class Derived>
class ObservationValue : public TCompositeOBX {
public:
    std::string GenererComposite() const override {
        return detail::Generate(static_cast<const Derived&>(*this), ComponentSeparator);
    }
    void LireComposite(std::string_view Line) override {
        detail::Read(static_cast<Derived&>(*this), Line, ComponentSeparator, MaxComponents);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Antecedent_Identifiant);
        v(1, Antecedent_Code);
        v(2, Antecedent_Description);
        v(3, Type_Antecedent_Code);
        v(4, Type_Antecedent_Description);
        v(5, Texte_Complementaire);
        v(6, Date_Enregistrement);
        v(7, Date_Revision);
        v(8, Date_Inactivation);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Code);
        v(1, Description);
        v(2, Usager_Colonise);
        v(3, Usager_Infecte);
        v(4, Usager_Contact_Personne_infectee);
        v(5, End_Date);
        v(6, Comment);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Code);
        v(1, Description);
        v(2, Usager_Colonise);
        v(3, Usager_Infecte);
        v(4, Usager_Contact_Personne_infectee);
        v(5, End_Date);
        v(6, Comment);
        v(7, Episod_Number);
        v(8, Etat);
    }
};

}  // namespace qax

// The ways out of the program of every message, through the program's data
// module: a file, a send with its acknowledgment, and the patient query. Thin
// wrappers of the typed core (Senders.h) that report every failure as a text.
#include <exception>
#include <string>

#include <qaxhl7/DMHL7.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/Messages_Ack.h>
#include <qaxhl7/Senders.h>

namespace qax {

namespace {

const char kNoModule[] = "Erreur de connexion : aucun module de données.";
const char kNoResponse[] = "Aucune réponse du serveur.";

}  // namespace

std::string TMessage::CreerFichier(const std::string& Path, const std::string& Extention) {
    try {
        return WriteMessageFile(*this, Path, Extention);
    } catch (...) {
        return {};
    }
}

std::string TMessage::EnvoiHL7(const std::string& Path, const std::string& Extention) {
    std::string ignored;
    return EnvoiHL7(Path, Extention, ignored);
}

std::string TMessage::EnvoiHL7(const std::string& Path, const std::string& Extention,
                               std::string& Reponse) {
    Reponse.clear();
    if (DMHL7 == nullptr) return kNoModule;
    std::string text;
    try {
        text = SendText(*this);
    } catch (...) {
        return CurrentErrorText();
    }
    const SendResult result = Send(DMHL7->IdTCPClient1, text, SendConnection::PerMessage);
    Reponse = result.Reply;
    if (result.Failed()) return result.Error;
    if (result.Reply.empty()) return {};
    result.Acknowledgment->CreerFichier(Path, Extention);
    if (result.Positive()) return result.Reply;
    return "Une erreur c'est produite : \rMessage_Control_ID : " + result.ControlId +
           "\rText_Message : " + result.Text;
}

std::string TMessage::EnvoiHL7_Q22(TMessage& Message_K22) {
    if (DMHL7 == nullptr) return kNoModule;
    auto* response = dynamic_cast<TMessage_K22*>(&Message_K22);
    if (response == nullptr) {
        return "Type incorrect : TMessage_K22 attendu, " + std::string(Message_K22.ClassName()) +
               " reçu.";
    }
    const SendResult result = Query(DMHL7->IdTCPClient1, *this, *response);
    if (result.Failed()) return result.Error;
    if (result.Reply.empty()) return kNoResponse;
    return {};
}

}  // namespace qax

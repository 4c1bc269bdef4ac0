// The ways out of the program of every message: a file, a send with its
// acknowledgment, and the patient query. They report every failure as a text.
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <qaxhl7/DMHL7.h>
#include <qaxhl7/DateTime.h>
#include <qaxhl7/Encoding.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/MessageFiles.h>
#include <qaxhl7/Messages_Ack.h>

namespace qax {

namespace {

const char kConnectionError[] = "Erreur de connexion.";
const char kNoModule[] = "Erreur de connexion : aucun module de données.";
const char kNoResponse[] = "Aucune réponse du serveur.";

// A line with each CR LF pair in it turned into ';'.
void AppendJoined(std::string& out, const std::string& line) {
    std::size_t start = 0;
    for (std::size_t at = line.find("\r\n"); at != std::string::npos;
         at = line.find("\r\n", start)) {
        out.append(line, start, at - start);
        out += ';';
        start = at + 2;
    }
    out.append(line, start);
}

// Opens the client of the data module and closes it on the way out; a client
// that was open already is left to its owner.
class Connection {
public:
    explicit Connection(TDMHL7& module) : module_(module) {
        module_.ConnectSocket();
        opened_ = true;
    }
    ~Connection() {
        if (opened_) module_.DisconnectSocket();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    TDMHL7& module_;
    bool opened_ = false;
};

}  // namespace

std::string TMessage::CreerFichier(const std::string& Path, const std::string& Extention) {
    try {
        const std::string name = SafeFileName(Header.Message_Control.str() + "." + Extention);
        std::string content;
        for (const std::string& line : GetLigne()) {
            content += encoding::Utf8ToCp1252(line);
            content += "\r\n";
        }
        ReplaceFile(Path, name, content);
        return name;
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
    TTcpClient& client = DMHL7->IdTCPClient1;
    std::string result = kConnectionError;
    try {
        if (client.SendDelay > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(client.SendDelay));
        }
        std::string text;
        for (const std::string& line : GetLigne()) {
            AppendJoined(text, line);
            text += '\r';
        }
        {
            const Connection connection(*DMHL7);
            client.WriteFrame(text);
            Reponse = client.ReadReply();
        }
        if (Reponse.empty()) return {};

        TMessage_NACK acknowledgment;
        acknowledgment.LireMessage(CutLines(Reponse));
        acknowledgment.CreerFichier(Path, Extention);
        const std::string code = acknowledgment.Mess.Acknowledgment_Code.str();
        if (code == "AA" || code == "CA") return Reponse;
        result = "Une erreur c'est produite : \rMessage_Control_ID : " +
                 acknowledgment.Mess.Message_Control_ID.str() +
                 "\rText_Message : " + acknowledgment.Mess.Text_Message.str();
    } catch (...) {
        result = CurrentErrorText();
    }
    return result;
}

std::string TMessage::EnvoiHL7_Q22(TMessage& Message_K22) {
    if (DMHL7 == nullptr) return kNoModule;
    auto* response = dynamic_cast<TMessage_K22*>(&Message_K22);
    if (response == nullptr) {
        return "Type incorrect : TMessage_K22 attendu, " + std::string(Message_K22.ClassName()) +
               " reçu.";
    }
    TTcpClient& client = DMHL7->IdTCPClient1;
    std::string result = kConnectionError;
    try {
        Header.Sending_Application = "ZEL-TORA";
        Header.Sending_Facility = "";
        Header.Receiving_Application = "";
        Header.Receiving_Facility = "";
        Header.Date_time_Of_Message.DateComposite = Now();
        Header.Message_Control = FormatTimestamp14(Now());
        Header.Processing.Processing_ID = "P";
        Header.Version_ID = "2.5";

        std::string text;
        for (const std::string& line : GetLigne()) {
            text += line;
            text += "\r\n";
        }
        std::string reply;
        {
            const Connection connection(*DMHL7);
            for (int i = 0; i < 60 && !client.Connected(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            client.WriteFrame(text);
            reply = client.ReadReply();
        }
        if (reply.empty()) return kNoResponse;
        response->LireMessage(CutLines(reply));
        result.clear();
    } catch (...) {
        result = CurrentErrorText();
    }
    return result;
}

}  // namespace qax

// An engine for the command's tests: answers every frame with the same reply, read
// from a file (CR line ends), on 127.0.0.1 and a free port, which it prints.
// Runs until SIGTERM or SIGINT.
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <qaxhl7/Listener.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qaxhl7_test_engine REPLY_FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream reply;
    reply << in.rdbuf();
    qax::TMllpListener listener([text = reply.str()](std::string_view) { return text; });
    listener.Port = 0;
    listener.Open();
    listener.StopOnSignal(SIGTERM);
    listener.StopOnSignal(SIGINT);
    std::cout << listener.BoundPort() << std::endl;
    listener.Run();
}

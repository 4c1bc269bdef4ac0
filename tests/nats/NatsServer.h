// NatsServer, a real nats-server with JetStream for the tests: on loopback, on a
// port it picks itself (-p -1, read back from its log), with its store in a
// temporary folder; stopped, if still running, at the end.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace qax::test {

class NatsServer {
public:
    // For a cluster member: its name, the cluster's name, its route port and
    // the route URLs of every member.
    struct Cluster {
        std::string Name;
        std::string ClusterName;
        int RoutePort = 0;
        std::string Routes;
    };

    explicit NatsServer(const std::filesystem::path& store) : NatsServer(store, Cluster()) {}
    NatsServer(const std::filesystem::path& store, Cluster cluster)
        : store_(store), cluster_(std::move(cluster)) {
        Start();
    }
    ~NatsServer() { Kill(SIGKILL); }
    NatsServer(const NatsServer&) = delete;
    NatsServer& operator=(const NatsServer&) = delete;

    int Port() const { return port_; }
    std::string Url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
    bool Running() const { return pid_ > 0; }

    // Starts the server, on the port it had before when it ran already.
    void Start() {
        std::filesystem::create_directories(store_);
        const std::string log = (store_ / "server.log").string();
        std::filesystem::remove(log);
        std::vector<std::string> args = {
            "nats-server", "-a",  "127.0.0.1",     "-p", port_ == 0 ? "-1" : std::to_string(port_),
            "-js",         "-sd", store_.string(), "-l", log};
        if (!cluster_.Name.empty()) {
            args.insert(args.end(),
                        {"-n", cluster_.Name, "--cluster_name", cluster_.ClusterName, "--cluster",
                         "nats://127.0.0.1:" + std::to_string(cluster_.RoutePort), "--routes",
                         cluster_.Routes});
        }
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start nats-server");
        if (pid_ == 0) {
            // The server dies with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execvp("nats-server", argv.data());
            ::_exit(127);
        }
        port_ = PortFromLog(log);
    }

    // Stops the server: SIGTERM lets it close its store, SIGKILL does not.
    void Kill(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    // The port of "Listening for client connections on 127.0.0.1:PORT"; waits up
    // to ten seconds for the line.
    int PortFromLog(const std::string& log) const {
        const std::string mark = "Listening for client connections on 127.0.0.1:";
        for (int attempt = 0; attempt < 200; ++attempt) {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            const std::size_t at = text.str().find(mark);
            if (at != std::string::npos) return std::stoi(text.str().substr(at + mark.size()));
            if (text.str().find("[FTL]") != std::string::npos) {
                throw std::runtime_error("nats-server failed: " + text.str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("nats-server did not say its port (" + log + ")");
    }

    std::filesystem::path store_;
    Cluster cluster_;
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace qax::test

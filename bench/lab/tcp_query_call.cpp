// The peer of `ksctl tcp info`: a process that connects to the admin port with a plain socket, sends the same
// query and reads the reply, nothing else. Usage: tcp_query_call ADDRESS; exits 0 when the reply came.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "tcp_admin.h"

int main(int argc, char** argv) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ks::lib::kTcpAdminPort);
    if (argc < 2 || ::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
        std::fprintf(stderr, "usage: tcp_query_call ADDRESS\n");
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    uint8_t query[ks::lib::kTcpHeaderSize];
    ks::lib::PutTcpHeader(query, ks::lib::kTcpQuery, 1, ks::lib::kTcpHeaderSize, 0);
    uint8_t reply[ks::lib::kTcpQueryReplySize];
    const bool answered =
        ::send(fd, query, sizeof query, 0) == ssize_t(sizeof query) && ::recv(fd, reply, sizeof reply, 0) > 0;
    ::close(fd);
    return answered ? 0 : 1;
}

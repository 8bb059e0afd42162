// The fastest write of a given number of bytes into a new file that one
// thread makes here: 1 MiB writes from memory, nothing read. bench/run shows
// every conversion also as a ratio to it.
//   write_limit OUTPUT BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_limit OUTPUT BYTES\n");
    return 2;
  }
  constexpr std::size_t Piece = 1024 * 1024;
  // Text-like bytes, touched once before the writes so that no page is faulted in while they run.
  std::vector<char> buffer(Piece);
  for (std::size_t i = 0; i < Piece; ++i) buffer[i] = static_cast<char>('a' + i % 26);
  std::size_t left = std::strtoull(argv[2], nullptr, 10);
  const int descriptor = open(argv[1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    std::perror(argv[1]);
    return 1;
  }
  while (left > 0) {
    const std::size_t want = left < Piece ? left : Piece;
    const ssize_t written = write(descriptor, buffer.data(), want);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      std::perror(argv[1]);
      return 1;
    }
    left -= static_cast<std::size_t>(written);
  }
  if (close(descriptor) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}

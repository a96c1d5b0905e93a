// Replaces each duplicate of a list by a hard link to its kept copy, or by
// extents shared with it: the replacement alone, one call per pair, as the
// removal will make it. The list is NUL-separated: kept, duplicate, kept, ...
//   replace_pairs link|reflink LIST
// Prints the counts to standard error and "wall W cpu C" to standard output.
#include "platform/FileReplace.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "link") != 0 && std::strcmp(argv[1], "reflink") != 0)) {
        std::fprintf(stderr, "usage: %s link|reflink LIST\n", argv[0]);
        return 2;
    }
    const bool link = std::strcmp(argv[1], "link") == 0;
    std::ifstream in(argv[2], std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> paths;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        paths.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds();
    long replaced = 0, nothing = 0, refused = 0;
    for (size_t i = 0; i + 1 < paths.size(); i += 2) {
        const std::string& kept = paths[i];
        const std::string& target = paths[i + 1];
        TFileIdentity identity;
        if (!ReadFileIdentity(target, identity)) {
            ++refused;
            continue;
        }
        TReplaceResult result = link ? ReplaceWithHardLink(target, identity, kept)
                                     : ShareExtentsWith(target, identity, kept);
        if (result.Ok())
            ++replaced;
        else if (result.Status == TReplaceStatus::NothingToDo)
            ++nothing;
        else if (++refused <= 5)
            std::fprintf(stderr, "%s: %s\n", target.c_str(), result.Reason.c_str());
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    double cpu = CpuSeconds() - cpuStart;
    std::fprintf(stderr, "replaced %ld, nothing to do %ld, refused %ld\n", replaced, nothing, refused);
    std::printf("wall %.3f cpu %.3f\n", wall, cpu);
    return refused == 0 ? 0 : 1;
}

// Writes a file's bytes as a C++ array: embed_binary <input> <output.cpp> <namespace> <symbol>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s <input> <output.cpp> <namespace> <symbol>\n", argv[0]);
        return 2;
    }

    std::ifstream in (argv[1], std::ios::binary);
    if (! in)
    {
        std::fprintf (stderr, "embed_binary: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> bytes { std::istreambuf_iterator<char> (in), {} };

    std::FILE* out = std::fopen (argv[2], "w");
    if (out == nullptr)
    {
        std::fprintf (stderr, "embed_binary: cannot write %s\n", argv[2]);
        return 1;
    }

    std::fprintf (out, "// Generated from %s; do not edit.\nnamespace %s\n{\nextern const unsigned char %s[];\n"
                       "extern const int %sSize;\nconst unsigned char %s[] = {\n",
                  argv[1], argv[3], argv[4], argv[4], argv[4]);
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf (out, "%u,%s", bytes[i], (i % 24 == 23) ? "\n" : "");
    std::fprintf (out, "0 };\nconst int %sSize = %zu;\n}\n", argv[4], bytes.size());
    return std::fclose (out) == 0 ? 0 : 1;
}

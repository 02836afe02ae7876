// libFuzzer target: arbitrary bytes as a model pair (the first 12 bytes the
// .enn header, the rest the .dyn records) through the model-file reader. A
// pair that loads is saved again, and what was saved must load again; the
// loaded tree is then brought up to date by its operators, as the modeller
// does before it draws a model.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "model/modelfile.h"

namespace {

const std::string &work_dir()
{
    static const std::string dir = [] {
        // Files in memory where the machine has a memory file system.
        char tmpl[] = "/dev/shm/kurvo-modelfile-fuzz-XXXXXX";
        if (mkdtemp(tmpl) != nullptr)
            return std::string(tmpl);
        strcpy(tmpl, "/tmp/kurvo-modelfile-fuzz-XXXXXX");
        if (mkdtemp(tmpl) == nullptr)
            abort();
        return std::string(tmpl);
    }();
    static const bool cleanup = [] {
        atexit([] {
            for (const char *f : {"/in.enn", "/in.dyn", "/out.enn", "/out.dyn"})
                unlink((dir + f).c_str());
            rmdir(dir.c_str());
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

void put(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        abort();
    if (size > 0 && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    const std::string &dir = work_dir();
    put(dir + "/in.enn", data, 12);
    put(dir + "/in.dyn", data + 12, size - 12);
    int32_t failed = 0;
    nurbs *root = read_model_file(dir.c_str(), "in", &failed);
    if (root != nullptr) {
        if (write_model_file_in(dir.c_str(), "out", root, 0) != 1)
            abort();
        nurbs *again = read_model_file(dir.c_str(), "out", &failed);
        if (again == nullptr || failed)
            abort();
        nurbsdel(again);
        nurbschktree(root, 1);
        nurbsdel(root);
    }
    return 0;
}

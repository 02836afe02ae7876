/*
 * Reads a model by name and replaces the current one only once the read has succeeded.
 */
#include "model/projectmodel.h"

#include <string>

#include "core/nurbs.h"
#include "model/currentmodel.h"
#include "model/modelfile.h"

int load_project_model(const char *name)
{
    const std::string file = std::string(name) + "_p";
    nurbs *model = read_project_model_file(file.c_str());
    if (model == nullptr)
        return 0;
    set_current_model(model);
    set_model_windows(model, 1, 1);
    // Freed only here, because the window setup above still takes this pointer.
    nurbsdel(model);
    model_replaced();
    return 1;
}

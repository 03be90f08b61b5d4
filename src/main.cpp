// The real program: the main flow over the hidapi backend.

#include "comm/hidapi_backend.h"
#include "ui/application.h"

int main(int argc, char **argv)
{
    orvantis::HidapiBackend backend;
    return orvantis::run_application(argc, argv, backend);
}

// The real program: the main flow over the hidapi backend, with the host's
// arrival/removal notifications and the single-instance check.

#include "comm/hidapi_backend.h"
#include "comm/host_hotplug.h"
#include "ui/application.h"

int main(int argc, char **argv)
{
    orvantis::HidapiBackend backend;
    orvantis::AppOptions options;
    options.backend = &backend;
    options.hotplug = orvantis::host_hotplug();
    return orvantis::run_application(argc, argv, options);
}

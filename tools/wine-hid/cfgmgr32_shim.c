/*
 * A stand-in cfgmgr32.dll for running the Windows build's hidapi path under
 * Wine 8.0, used only by scripts/e2e-wine-hid.sh: it is put beside the
 * program and chosen with WINEDLLOVERRIDES=cfgmgr32=n,b. It is never shipped.
 *
 * hidapi's Windows backend looks up six cfgmgr32 functions when it starts and
 * gives up when one is missing. Wine 8.0's cfgmgr32 has no
 * CM_Get_Device_Interface_PropertyW at all, and its
 * CM_Get_Device_Interface_ListW is an unimplemented stub (calling it raises
 * an exception). Those two, and the list's size to go with the list, are
 * written here over Wine's SetupDi functions; the other three hidapi uses are
 * forwarded to Wine's setupapi.dll, which implements them (see the .def file).
 *
 * Of the interface's properties only the device's instance id is answered:
 * it is the only one hidapi asks for (to find the device node, its parent
 * and the bus type). Others are reported as absent.
 */
#define INITGUID
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <devpkey.h>
#include <stdlib.h>
#include <string.h>

/* Calls path_seen for each interface of the class (of one device when
 * device_id is given), present ones only unless every_one; CR_SUCCESS or why
 * not. */
typedef BOOL (*path_seen)(void *context, const WCHAR *path);

static CONFIGRET for_each_interface(const GUID *class_guid, const WCHAR *device_id, BOOL every_one,
                                    path_seen seen, void *context)
{
    DWORD flags = DIGCF_DEVICEINTERFACE | (every_one ? 0 : DIGCF_PRESENT);
    HDEVINFO set = SetupDiGetClassDevsW(class_guid, device_id, NULL, flags);
    SP_DEVICE_INTERFACE_DATA entry;
    CONFIGRET result = CR_SUCCESS;
    DWORD index;

    if (set == INVALID_HANDLE_VALUE)
        return CR_FAILURE;
    entry.cbSize = sizeof(entry);
    for (index = 0; SetupDiEnumDeviceInterfaces(set, NULL, class_guid, index, &entry); ++index) {
        SP_DEVICE_INTERFACE_DETAIL_DATA_W *detail;
        DWORD needed = 0;

        SetupDiGetDeviceInterfaceDetailW(set, &entry, NULL, 0, &needed, NULL);
        if (needed < sizeof(*detail))
            continue;
        detail = malloc(needed);
        if (!detail) {
            result = CR_OUT_OF_MEMORY;
            break;
        }
        detail->cbSize = sizeof(*detail);
        if (SetupDiGetDeviceInterfaceDetailW(set, &entry, detail, needed, NULL, NULL) &&
            !seen(context, detail->DevicePath))
            result = CR_BUFFER_SMALL;
        free(detail);
        if (result != CR_SUCCESS)
            break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

/* The list being written: a run of NUL-ended paths, then one more NUL. */
struct path_list {
    WCHAR *buffer; /* NULL while only counting */
    ULONG capacity;
    ULONG used;
};

static BOOL add_path(void *context, const WCHAR *path)
{
    struct path_list *list = context;
    ULONG length = (ULONG)wcslen(path) + 1;

    if (list->buffer) {
        if (list->used + length + 1 > list->capacity)
            return FALSE;
        memcpy(list->buffer + list->used, path, length * sizeof(WCHAR));
    }
    list->used += length;
    return TRUE;
}

CONFIGRET WINAPI shim_interface_list_size(PULONG length, LPGUID class_guid, DEVINSTID_W device_id, ULONG flags)
{
    struct path_list list = {NULL, 0, 0};
    CONFIGRET result;

    if (!length || !class_guid)
        return CR_INVALID_POINTER;
    if (flags & ~CM_GET_DEVICE_INTERFACE_LIST_BITS)
        return CR_INVALID_FLAG;
    result = for_each_interface(class_guid, device_id, flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES, add_path,
                                &list);
    if (result == CR_SUCCESS)
        *length = list.used + 1;
    return result;
}

CONFIGRET WINAPI shim_interface_list(LPGUID class_guid, DEVINSTID_W device_id, PZZWSTR buffer, ULONG capacity,
                                     ULONG flags)
{
    struct path_list list = {buffer, capacity, 0};
    CONFIGRET result;

    if (!class_guid || !buffer)
        return CR_INVALID_POINTER;
    if (!capacity)
        return CR_INVALID_DATA;
    if (flags & ~CM_GET_DEVICE_INTERFACE_LIST_BITS)
        return CR_INVALID_FLAG;
    result = for_each_interface(class_guid, device_id, flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES, add_path,
                                &list);
    if (result == CR_SUCCESS)
        buffer[list.used] = 0;
    else if (result == CR_BUFFER_SMALL)
        buffer[0] = 0;
    return result;
}

CONFIGRET WINAPI shim_interface_property(LPCWSTR interface_path, const DEVPROPKEY *key, DEVPROPTYPE *type,
                                         PBYTE buffer, PULONG size, ULONG flags)
{
    HDEVINFO set;
    SP_DEVICE_INTERFACE_DATA entry;
    SP_DEVINFO_DATA device;
    DWORD characters = 0;
    ULONG bytes;
    CONFIGRET result;

    if (!interface_path || !key || !type || !size || (*size && !buffer))
        return CR_INVALID_POINTER;
    if (flags)
        return CR_INVALID_FLAG;
    if (memcmp(key, &DEVPKEY_Device_InstanceId, sizeof(*key)) != 0)
        return CR_NO_SUCH_VALUE;

    set = SetupDiCreateDeviceInfoList(NULL, NULL);
    if (set == INVALID_HANDLE_VALUE)
        return CR_FAILURE;
    entry.cbSize = sizeof(entry);
    device.cbSize = sizeof(device);
    if (!SetupDiOpenDeviceInterfaceW(set, interface_path, 0, &entry) || !SetupDiEnumDeviceInfo(set, 0, &device)) {
        SetupDiDestroyDeviceInfoList(set);
        return CR_NO_SUCH_DEVICE_INTERFACE;
    }
    SetupDiGetDeviceInstanceIdW(set, &device, NULL, 0, &characters);
    bytes = characters * sizeof(WCHAR);
    *type = DEVPROP_TYPE_STRING;
    if (!characters) {
        result = CR_FAILURE;
    } else if (!buffer || *size < bytes) {
        result = CR_BUFFER_SMALL;
    } else {
        result = SetupDiGetDeviceInstanceIdW(set, &device, (WCHAR *)buffer, characters, NULL) ? CR_SUCCESS : CR_FAILURE;
    }
    if (result == CR_SUCCESS || result == CR_BUFFER_SMALL)
        *size = bytes;
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

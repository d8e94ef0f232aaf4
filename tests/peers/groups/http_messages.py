"""The HTTP settings group (http_messages), from its record tables."""
from groups.schema import arr, lst, new_record, rec

G = "http_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "HttpConfigurationInfo": (G, [
        ("interfaceAddr", S), ("port", I), ("isEnabled", B), ("api", B), ("www", B), ("https", B)]),
    "HttpGetConfigurationRequest": (G, []),
    "HttpGetConfigurationResponse": (G, [
        ("configuration", rec("HttpConfigurationInfo")), ("state1", S), ("state2", S)]),
    "HttpSetConfigurationRequest": (G, [("configuration", rec("HttpConfigurationInfo"))]),
    "HttpSetConfigurationResponse": (G, []),
}

# Fields whose new value is not zero, false or empty.
DEFAULTS = {
    "HttpConfigurationInfo": {"port": 8080},
}


def z(name, /, **kw):
    """A new record (its defaults, nested records new too) with overrides."""
    return new_record(RECORDS, DEFAULTS, name, **kw)


CASES = {
    "set_configuration_new": ("HttpSetConfigurationRequest", z("HttpSetConfigurationRequest")),
    "get_configuration_res_new": ("HttpGetConfigurationResponse", z("HttpGetConfigurationResponse")),
    "get_configuration_res": ("HttpGetConfigurationResponse", z("HttpGetConfigurationResponse", configuration=z("HttpConfigurationInfo", interfaceAddr="127.0.0.1", port=8443, isEnabled=True, api=True, www=False, https=True), state1="Listener: Cannot bind on port 8443", state2="The address is protected")),
    "get_configuration_req": ("HttpGetConfigurationRequest", z("HttpGetConfigurationRequest")),
}

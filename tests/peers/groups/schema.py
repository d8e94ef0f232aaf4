"""Shorthands for writing group descriptions in the notation of iocodec_peer.py."""


def rec(name):
    return ("record", name)


def lst(entry, item="item"):
    return ("list", entry, item)


def arr(entry, n, item="item"):
    return ("array", entry, n, item)


_ZERO = {"int32": 0, "int64": 0, "bool": False, "byte": 0, "string": "", "bytes": b""}


def zero(records, name, /, **overrides):
    """A record value of zeros, false and empty texts and lists, with overrides."""
    value = {}
    for field, kind in records[name][1]:
        if isinstance(kind, str):
            value[field] = _ZERO[kind]
        elif kind[0] == "record":
            value[field] = zero(records, kind[1])
        elif kind[0] == "list":
            value[field] = []
        else:
            entry = kind[1]
            value[field] = [zero(records, entry[1]) if isinstance(entry, tuple) else _ZERO[entry]
                            for _ in range(kind[2])]
    unknown = set(overrides) - set(value)
    if unknown:
        raise KeyError("%s has no fields %s" % (name, sorted(unknown)))
    value.update(overrides)
    return value


def new_record(records, defaults, name, /, **overrides):
    """A new record: zeros but for its defaults (a dict of field values by
    record name), nested records new too, with overrides."""
    value = zero(records, name)
    for field, kind in records[name][1]:
        if not isinstance(kind, str) and kind[0] == "record":
            value[field] = new_record(records, defaults, kind[1])
    value.update(defaults.get(name, {}))
    unknown = set(overrides) - set(value)
    if unknown:
        raise KeyError("%s has no fields %s" % (name, sorted(unknown)))
    value.update(overrides)
    return value

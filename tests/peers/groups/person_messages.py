"""The person group (person_messages), from its record tables."""
from groups.schema import lst, rec, zero

G = "person_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "PersonInfo": (G, [
        ("dbId", L), ("cardId", S), ("firstName", S), ("lastName", S), ("description", S), ("image", BY),
        ("lprPlate", S), ("lprStatus", I), ("exData", S)]),
    "PersonListChangedNotifyData": (G, []),
    "SetPersonImagesPathReq": (G, [("path", S)]),
    "SetPersonReq": (G, [("person", rec("PersonInfo"))]),
    "SetPersonRes": (G, [("personId", L)]),
    "DelPersonReq": (G, [("personId", L)]),
    "GetPersonsReq": (G, [("images", B)]),
    "GetPersonsRes": (G, [("persons", lst(rec("PersonInfo")))]),
    "PersonImage": (G, [("personId", L), ("image", BY)]),
    "GetPersonImagesReq": (G, [("personIds", lst(L))]),
    "GetPersonImagesRes": (G, [("images", lst(rec("PersonImage")))]),
}


def z(name, /, **kw):
    return zero(RECORDS, name, **kw)


PERSON = z("PersonInfo", dbId=12, cardId="C-1", firstName="J\u00fcrgen", lastName="M\u00fcller",
           description="night shift", image=bytes.fromhex("89504e470d0a1a0a"), lprPlate="B AB 123",
           lprStatus=7, exData="{}")

CASES = {
    "person_empty": ("SetPersonReq", z("SetPersonReq")),
    "person_full": ("SetPersonReq", z("SetPersonReq", person=PERSON)),
    "person_list": ("GetPersonsRes", z("GetPersonsRes", persons=[PERSON, z("PersonInfo")])),
    "person_list_empty": ("GetPersonsRes", z("GetPersonsRes")),
    "person_del": ("DelPersonReq", z("DelPersonReq", personId=-3)),
    "person_get": ("GetPersonsReq", z("GetPersonsReq", images=True)),
    "person_path": ("SetPersonImagesPathReq", z("SetPersonImagesPathReq", path="/srv/persons")),
    "person_changed": ("PersonListChangedNotifyData", {}),
    "person_images_get": ("GetPersonImagesReq", z("GetPersonImagesReq", personIds=[12, -1])),
    "person_images": ("GetPersonImagesRes", z("GetPersonImagesRes", images=[
        z("PersonImage", personId=12, image=bytes.fromhex("89504e47")), z("PersonImage", personId=7)])),
}

"""The mail group (smtp_messages), from its record tables."""
from groups.schema import arr, lst, new_record, rec

G = "smtp_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "SmtpConfigurationInfo": (G, [
        ("host", S), ("port", I), ("userName", S), ("password", S), ("connectionType", S),
        ("senderMailAddress", S), ("senderName", S), ("recipientMailAddress", S), ("recipientName", S),
        ("retryCount", I), ("timer1", I), ("timer2", I), ("timer3", I)]),
    "SmtpMailInfo": (G, [
        ("smtpServerAddress", S), ("smtpServerPort", I), ("smtpUser", S), ("smtpPassword", S),
        ("smtpSenderMailAddress", S), ("smtpSenderName", S), ("smtpRecipientMailAddress", S),
        ("smtpRecipientName", S), ("smtpMessageSubject", S), ("smtpMessageText", S),
        ("smtpAttachement", lst(BY)), ("smtpType", I)]),
    "SmtpGetConfigurationReq": (G, []),
    "SmtpGetConfigurationRes": (G, [("smtpConfiguration", rec("SmtpConfigurationInfo"))]),
    "SmtpSetConfigurationReq": (G, [("smtpConfiguration", rec("SmtpConfigurationInfo"))]),
    "SmtpSetConfigurationRes": (G, []),
    "SmtpSendMailReq": (G, [("smtpMail", rec("SmtpMailInfo"))]),
    "SmtpSendMailRes": (G, []),
    "SmtpSetSchedulerMailReq": (G, [("taskId", S), ("actionId", S), ("smtpMail", rec("SmtpMailInfo"))]),
    "SmtpSetSchedulerMailRes": (G, []),
    "SmtpGetSchedulerMailReq": (G, [("taskId", S), ("actionId", S)]),
    "SmtpGetSchedulerMailRes": (G, [("smtpMail", rec("SmtpMailInfo"))]),
}

# Fields whose new value is not zero, false or empty.
DEFAULTS = {
    "SmtpConfigurationInfo": {"port": 25, "connectionType": "TCP", "retryCount": 5, "timer1": 1, "timer2": 30, "timer3": 60},
}


def z(name, /, **kw):
    """A new record (its defaults, nested records new too) with overrides."""
    return new_record(RECORDS, DEFAULTS, name, **kw)


CASES = {
    "configuration_new": ("SmtpGetConfigurationRes", z("SmtpGetConfigurationRes")),
    "mail_new": ("SmtpMailInfo", z("SmtpMailInfo")),
    "mail_two_attachments": ("SmtpMailInfo", z("SmtpMailInfo", smtpAttachement=[bytes.fromhex("ffd8ff"), bytes.fromhex("0102030405")])),
    "set_configuration": ("SmtpSetConfigurationReq", z("SmtpSetConfigurationReq", smtpConfiguration=z("SmtpConfigurationInfo", host="mail.example", port=587, userName="u", password="p\u00e4ss", connectionType="TLS", senderMailAddress="a@x", senderName="A", recipientMailAddress="b@x", recipientName="B", retryCount=0, timer1=2, timer2=3, timer3=-1))),
    "scheduler_mail": ("SmtpSetSchedulerMailReq", z("SmtpSetSchedulerMailReq", taskId="task.001", actionId="smtp.002", smtpMail=z("SmtpMailInfo", smtpServerPort=25, smtpMessageSubject="Alarm %dvr%", smtpMessageText="<b>&amp;</b>", smtpAttachement=[bytes.fromhex("")], smtpType=7))),
    "get_scheduler_mail": ("SmtpGetSchedulerMailReq", z("SmtpGetSchedulerMailReq", taskId="t", actionId="a")),
    "get_configuration_req": ("SmtpGetConfigurationReq", z("SmtpGetConfigurationReq")),
}

"""Descriptions of the message groups' records for group_peer.py."""

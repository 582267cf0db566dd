#!/usr/bin/env python3
"""A subscriber for the broker-link tests: prints every message it gets as one line
"<topic>\t<retained 0/1>\t<payload>" and flushes. It keeps a persistent session (clean session off,
a fixed client id) and reconnects by itself, so a broker that is killed and restarted with
persistence on keeps what was queued for it.

usage: mqtt_sub.py HOST PORT TOPIC CLIENT_ID [CAFILE[,CERTFILE,KEYFILE]|- [USER PASSWORD]]
Prints "SUBSCRIBED" once its first subscription is acknowledged."""
import sys
import time

import paho.mqtt.client as mqtt


def main():
    host, port, topic, client_id = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    tls = sys.argv[5].split(",") if len(sys.argv) > 5 and sys.argv[5] != "-" else None
    login = sys.argv[6:8] if len(sys.argv) > 7 else None
    told = [False]

    def on_connect(client, userdata, flags, rc):
        if rc == 0:
            client.subscribe(topic, qos=1)

    def on_subscribe(client, userdata, mid, granted):
        if not told[0]:
            told[0] = True
            print("SUBSCRIBED", flush=True)

    def on_message(client, userdata, msg):
        sys.stdout.write("%s\t%d\t%s\n" % (msg.topic, 1 if msg.retain else 0, msg.payload.decode("utf-8")))
        sys.stdout.flush()

    c = mqtt.Client(client_id=client_id, clean_session=False)
    if login:
        c.username_pw_set(login[0], login[1])
    if tls:
        c.tls_set(ca_certs=tls[0], certfile=tls[1] if len(tls) > 2 else None, keyfile=tls[2] if len(tls) > 2 else None)
    c.on_connect = on_connect
    c.on_subscribe = on_subscribe
    c.on_message = on_message
    c.reconnect_delay_set(min_delay=1, max_delay=1)
    while True:
        try:
            c.connect(host, port, keepalive=10)
            break
        except OSError:
            time.sleep(0.2)
    while True:
        try:
            c.loop_forever(retry_first_connection=True)
            return
        except OSError:
            # paho lets a TLS broker that dies mid-write raise out of its loop (SSLEOFError):
            # connect again as it does after any other drop.
            time.sleep(0.2)
            try:
                c.reconnect()
            except OSError:
                pass


if __name__ == "__main__":
    main()

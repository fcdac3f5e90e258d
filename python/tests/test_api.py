import http.server
import json
import threading
import urllib.parse

import pytest

from corvanel import Api


class Service(http.server.BaseHTTPRequestHandler):
    """Answers with the query it was sent, as JSON, or with the body the path names."""

    bodies = {"/array": b"[1, 2]", "/scalar": b"\"text\"", "/deep": b"[" * 33 + b"]" * 33}

    def do_GET(self):
        path, _, query = self.path.partition("?")
        body = self.bodies.get(path)
        if body is None:
            answer = {"query": query, "values": urllib.parse.parse_qs(query), "score": 0.875}
            body = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


@pytest.fixture(scope="module")
def service():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


def test_a_call_sends_the_defaults_and_keeps_the_answer(service):
    # The service runs on a thread of this interpreter: it can answer only because the call
    # releases the GIL while it waits.
    api = Api(service + "/api.cgi?")
    assert api.json_output_dict == {}
    api.senti_classifier("This was one of the bad movies & more")
    answer = api.json_output_dict
    assert answer["values"] == {"string": ["This was one of the bad movies & more"],
                                "classifier": [Api.DEFAULT_CLASSIFIER], "domain": [Api.DEFAULT_DOMAIN]}
    assert answer["query"].startswith("string=This%20was%20one") and answer["score"] == 0.875
    api.senti_classifier("x", "", "tweets")
    assert api.json_output_dict["query"] == "string=x&classifier=&domain=tweets"


@pytest.mark.parametrize(("path", "expected"), [("/array?", [1, 2]), ("/scalar?", None), ("/deep?", None)])
def test_answers_that_are_not_an_object(service, path, expected):
    api = Api(service + path)
    api.senti_classifier("x")
    assert api.json_output_dict == expected


def test_an_unreachable_service_leaves_no_answer(service):
    api = Api(service + "/api.cgi?")
    api.senti_classifier("x")
    api.base_address = "http://127.0.0.1:1/api.cgi?"
    api.senti_classifier("x")
    assert api.json_output_dict is None and api.base_address == "http://127.0.0.1:1/api.cgi?"


def test_json_output_dict_takes_json_values_only():
    api = Api()
    value = {"label": "pos", "probabilities": {"neg": 0.125, "pos": 0.875}, "n": [1, None, True, -2.5e-30]}
    api.json_output_dict = value
    assert api.json_output_dict == value
    looped = []
    looped.append(looped)
    for bad, error in ((looped, ValueError), ({"x": object()}, TypeError), ({1: 2}, TypeError),
                       ([float("nan")], ValueError), ([2**64], OverflowError)):
        with pytest.raises(error):
            api.json_output_dict = bad
    assert api.json_output_dict == value

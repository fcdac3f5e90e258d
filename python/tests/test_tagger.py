import pytest

from corvanel import Tagger, TextProcessing

ODD = b"\xff\xfe".decode("utf-8", "surrogateescape")  # two bytes that are not UTF-8


@pytest.mark.parametrize(
    "text",
    [
        "Tony Blair visited Paris.",
        "Caf\u00e9 na\u00efve \u201cquotes\u201d and \U0001f600 then Paris",  # two, three and four bytes
        "a " + ODD + " b \u00e9t\u00e9",
        "",
    ],
)
def test_offsets_are_characters_of_the_str_and_agree_with_pos_tagger(text):
    tokens = Tagger.tag(text)
    assert [(text[t.begin : t.end], t.tag) for t in tokens] == TextProcessing.pos_tagger(text)
    assert all(0.0 <= t.confidence <= 1.0 for t in tokens)
    assert all(a.end <= b.begin for a, b in zip(tokens, tokens[1:]))


def test_a_name_is_one_token_and_tag_many_gives_what_tag_gives():
    text = "Tony Blair visited Paris."
    first = Tagger.tag(text)[0]
    assert (text[first.begin : first.end], first.tag) == ("Tony Blair", "PersonalName")
    assert "PersonalName" in repr(first)
    texts = [text, "Hello, world!", "", "\u00e9 " * 50] * 5
    many = Tagger.tag_many(texts, threads=3)
    assert [[(t.begin, t.end, t.tag, t.confidence) for t in tokens] for tokens in many] == [
        [(t.begin, t.end, t.tag, t.confidence) for t in Tagger.tag(x)] for x in texts
    ]


@pytest.mark.parametrize(
    "call", [lambda: Tagger.tag(None), lambda: Tagger.tag(b"bytes"), lambda: Tagger.tag_many("a str")]
)
def test_bad_arguments_raise_type_error(call):
    with pytest.raises(TypeError):
        call()

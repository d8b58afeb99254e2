"""Pickles written by earlier builds still load: the (version, state) layout and the bytes of
each state are part of what a saved model promises."""

import base64
import pickle

import pytest

from test_pickle import INSTANCES, _behaviour

# Pickled (protocol 4) from the instances test_pickle.py builds.
SAVED = {
    "FreqDist": (
        "gASVRQAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMCEZyZXFEaXN0lJOUKVKUSwFdlCiMAWGUSwKGlIwCw5+USwGG"
        "lIwBYpRLAYaUZYaUYi4="
    ),
    "ConditionalFreqDist": (
        "gASVYAAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSME0NvbmRpdGlvbmFsRnJlcURpc3SUk5QpUpRLAV2UKIwBeZRd"
        "lIwBYZRLAYaUYYaUjAF4lF2UKIwBYpRLAYaUaAdLAYaUZYaUZYaUYi4="
    ),
    "Tree": (
        "gASVPQAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMBFRyZWWUk5SMAVOUhZRSlEsBQxEoUyAoTlAgYSkgKFZQIGIp"
        "KZSGlGIu"
    ),
    "CFG": (
        "gASVhQAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMA0NGR5STlIwBU5RdlChoA12UKIwCTlCUjAJWUJRlhpSMAk5Q"
        "lF2UjARKb2hulGGGlIwCVlCUXZSMBHJ1bnOUYYaUZYaUUpRLAUMiAVMDAVMCAk5QAAJWUAACTlABBEpvaG4BAlZQ"
        "AQRydW5zAZSGlGIu"
    ),
    "NaiveBayesClassifier": (
        "gASVXgAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMFE5haXZlQmF5ZXNDbGFzc2lmaWVylJOUKVKUSwFDJwEAAAAA"
        "AADwPwIBYQIBYgEDA3c9YgEBAQR3PcOfAQABA3g9MQEAApSGlGIu"
    ),
    "MaxentClassifier": (
        "gASVXwAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMEE1heGVudENsYXNzaWZpZXKUk5QpUpRLAUMsZAECAWEBYgIB"
        "dwF4oP+eI2X58790gZNTeev0P81PZOatARVAAAAAAAAAAACUhpRiLg=="
    ),
    "UnigramTagger": (
        "gASVZQAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMDVVuaWdyYW1UYWdnZXKUk5SMA1VOS5SFlFKUSwFDLgEBA1VO"
        "SwUHw6dpw6dlawJOTgRydW5zA1ZCWgNkb2cCTk4DdGhlAkRUAWECRFSUhpRiLg=="
    ),
    "BigramTagger": (
        "gASVeQAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMDEJpZ3JhbVRhZ2dlcpSTlClSlEsBQ0oEAzxTPgJOTgJEVANW"
        "QloBBe6Bkavh8NHDXQIBuJT7j9Oa942sAQED4bbNu/iM79L1AQIBv++c28aqoPEQAALsp/KgsvuO0XAAApSGlGIu"
    ),
    "AffixTagger": (
        "gASVUgAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMC0FmZml4VGFnZ2VylJOUSwKJhpRSlEsBQyAFAnRoAkRUAnJ1"
        "A1ZCWgPDp2kCTk4BYQJEVAJkbwJOTpSGlGIu"
    ),
    "TnT": (
        "gASVsQAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMA1RuVJSTlClSlEsBQ4sFAzxFPgM8Uz4CRFQCTk4DVkJaBgAG"
        "BgMFg4AIBoCAEAOCgAQGgIAMA4SADAMFgoCEgBAGhICMgCADg4CIgBAGgICQgDADgICMgCADBQNkb2cBAwMDdGhl"
        "AQIDBHJ1bnMBBAMBYQECAwfDp2nDp2VrAQMDBQRydW5zA2RvZwN0aGUBYQfDp2nDp2VrlIaUYi4="
    ),
    "HiddenMarkovModelTagger": (
        "gASV5AAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMF0hpZGRlbk1hcmtvdk1vZGVsVGFnZ2VylJOUKVKUSwJDqgED"
        "AkRUAk5OA1ZCWgUDVkJaBDwvcz5NmL/sI/PZvwJOTgQ8L3M+TJi/7CPz6b8CTk4DVkJaTJi/7CPz6b8DPHM+AkRU"
        "966eHIkV0L8CRFQCTk73rp4ciRXQvwUCTk4DZG9nTJi/7CPz6b8DVkJaBHJ1bnNNmL/sI/PZvwJOTgfDp2nDp2Vr"
        "TJi/7CPz6b8CRFQDdGhlTJi/7CPz6b8CRFQBYUyYv+wj8+m/lIaUYi4="
    ),
    "PerceptronTagger": (
        "gASVGAUAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMEFBlcmNlcHRyb25UYWdnZXKUk5QpUpRLAULiBAAAJaWl0pjd"
        "kdD9/gECAk5O3t3d3d3d7T8CRFTe3d3d3d3tv8G5xInU9+XKbQIDVkJauB6F61G47j8CTk64HoXrUbjuv8i1pLWz"
        "uv6CewICTk4mv1jyiyXvPwJEVCa/WPKLJe+/0ZWgtNG/1o6iAQICTk7e3d3d3d3tPwJEVN7d3d3d3e2/u/X8msX6"
        "oLrJAQICRFRxPQrXo3DtPwJOTnE9CtejcO2/m/OqpJv81L+KAQICTk4mv1jyiyXvPwJEVCa/WPKLJe+/49aSwfK7"
        "3YKxAQICRFRxPQrXo3DtPwJOTnE9CtejcO2/hpe+/saXktqcAQICRFRLfrHkF0vuPwNWQlpLfrHkF0vuv9DIsfGF"
        "ucjabAICTk7e3d3d3d3tPwJEVN7d3d3d3e2/6Kzrk5XeqdytAQICTk4mv1jyiyXvPwJEVCa/WPKLJe+/pZiO85yU"
        "uIdYAgJOTia/WPKLJe8/AkRUJr9Y8osl77+wucSJ1Pflym0CAkRUS36x5BdL7j8DVkJaS36x5BdL7r/DucSJ1Pfl"
        "ym0CAkRUcT0K16Nw7T8CTk5xPQrXo3Dtv/y3766mmPzIbQIDVkJauB6F61G47j8CTk64HoXrUbjuv8fK4eCU4OuS"
        "qwEDAk5OTxvotIFOiz8CRFQmv1jyiyXvvwNWQlq4HoXrUbjuP9vltNbV5N/5fQMCTk5PG+i0gU6bPwJEVHsUrkfh"
        "eqS/A1ZCWk8b6LSBTos/0s/86+z3wKk8AgNWQlq4HoXrUbjuPwJOTrgehetRuO6/8ZHQnOzpy4ppAgJOTia/WPKL"
        "Je8/AkRUJr9Y8osl77/2vNHJ8sKJ3rUBAgJOTt7d3d3d3e0/AkRU3t3d3d3d7b/uu7yry5jMnaYBAgJEVHE9Ctej"
        "cO0/Ak5OcT0K16Nw7b/68cud1bHPxykCAkRUcT0K16Nw7T8CTk5xPQrXo3Dtv/Ca0MXm57L/5AECAkRUcT0K16Nw"
        "7T8CTk5xPQrXo3Dtv4f9mIOIjofpjgECA1ZCWrgehetRuO4/Ak5OuB6F61G47r/1lorDxMvk/DECA1ZCWrgehetR"
        "uO4/Ak5OuB6F61G47r+Vm5zS/rnXiqkBAgNWQlq4HoXrUbjuPwJOTrgehetRuO6/jOe/4N6Y9NkkAgNWQlq4HoXr"
        "UbjuPwJOTrgehetRuO6/jaDJ0+O9/oM7AgJOTt7d3d3d3e0/AkRU3t3d3d3d7b/JoanJ75uXgsUBAgNWQlq4HoXr"
        "UbjuPwJOTrgehetRuO6/yN+byvTn29pNAgJOTia/WPKLJe8/AkRUJr9Y8osl77+RytKU0c2d82gCAk5OJr9Y8osl"
        "7z8CRFQmv1jyiyXvv+LtxN7AwPeZCQICTk7e3d3d3d3tPwJEVN7d3d3d3e2/pNm4tMbz8+l5AgJEVEt+seQXS+4/"
        "A1ZCWkt+seQXS+6/vrm/l53Qn420AQICRFRLfrHkF0vuPwNWQlpLfrHkF0vuv7O5xInU9+XKbQICTk4mv1jyiyXv"
        "PwJEVCa/WPKLJe+/wMe/g+Kw9d9DAgNWQlq4HoXrUbjuPwJOTrgehetRuO6/y4Hz+bPCwMBXAgJEVEt+seQXS+4/"
        "A1ZCWkt+seQXS+6/vJCqpNv//f1YAgJOTt7d3d3d3e0/AkRU3t3d3d3d7b8AAwJEVAJOTgNWQlqUhpRiLg=="
    ),
    "MLE": (
        "gASVqAAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMA01MRZSTlEsDhZRSlEsBQ38BAgcDPHM+BDwvcz4DdGhlA2Nh"
        "dANzYXQDZG9nBGRvd24HAAABAgAAAAAAAABAAAICAwAAAAAAAPA/BQAAAAAAAPA/AgMBBAAAAAAAAPA/AwQBAQAA"
        "AAAAAPA/AgUBBAAAAAAAAPA/BQQBBgAAAAAAAPA/BAYBAQAAAAAAAPA/lIaUYi4="
    ),
    "KneserNeyInterpolated": (
        "gASVpAAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMFUtuZXNlck5leUludGVycG9sYXRlZJSTlEsDRz/oAAAAAAAA"
        "hpRSlEsBQ2ABAAAAAAAAHEAHAzxzPgAAAAAAABBAA3RoZQAAAAAAAABAA2NhdAAAAAAAAPA/A3NhdAAAAAAAAABA"
        "BDwvcz4AAAAAAAAAQANkb2cAAAAAAADwPwRkb3duAAAAAAAA8D+UhpRiLg=="
    ),
    "KMeansClusterer": (
        "gASVYAAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMD0tNZWFuc0NsdXN0ZXJlcpSTlEsCSwqGlFKUSwFDKQECAgAA"
        "AAAAANA/AAAAAAAA9D8CAAAAAAAAFkAAAAAAAAASQAQAAQABlIaUYi4="
    ),
    "PunktSentenceTokenizer": (
        "gASVSgAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMFlB1bmt0U2VudGVuY2VUb2tlbml6ZXKUk5QpUpRLAUMRAQED"
        "cC5tAQFhAWIBBG5leHSUhpRiLg=="
    ),
    "SentenceStream": (
        "gASVSgAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMDlNlbnRlbmNlU3RyZWFtlJOUKVKUSwFDGREBAQNwLm0BAWEB"
        "YgEEbmV4dANEci4YAAGUhpRiLg=="
    ),
    "DiscourseThread": (
        "gASVYAAAAAAAAACMD21vcnZhbmUuX3ZlbGtvcpSMD0Rpc2NvdXJzZVRocmVhZJSTlClSlEsBXZQojA4oW3hdLFtt"
        "YW4oeCldKZSMGShbeCx5XSxbd2Fsa3MoeCksZG9nKHkpXSmUZYaUYi4="
    ),
}


@pytest.mark.parametrize("name", sorted(SAVED))
def test_saved_pickles_load_and_behave_as_before(name):
    obj = pickle.loads(base64.b64decode(SAVED[name]))
    assert type(obj).__name__ == name
    assert _behaviour(obj) == _behaviour(INSTANCES[name]())
    # Saving again and loading that gives the same instance too.
    again = pickle.loads(pickle.dumps(obj, protocol=4))
    assert _behaviour(again) == _behaviour(obj)
    assert obj.__reduce__()[2][0] == again.__reduce__()[2][0]

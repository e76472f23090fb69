// implementation arrives with the codec

-- POST /user/login with a JSON body (wrk -s).
wrk.method = "POST"
wrk.body = '{"Utente": "demo", "Password": "demo"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json"

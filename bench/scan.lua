-- POST /InColli/ClassP/InputCollo (wrk -s): each wrk thread scans its own
-- pre-loaded parcels in turn (terminal = thread number + 1, as prepared by
-- quarzel-bench-terminals prepare), so every request checks a parcel in.
local counter = 0
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("terminale", threads)
end
function request()
  counter = counter + 1
  local t = terminale
  local barcode = string.format("MD%016d", t * 100000 + counter)
  local body = '{"UtenteId":1,"Ditta":"DEMO SRL","SegnaDoc":"BD' .. t .. '","SegnaPallet":"BP' .. t ..
    '","Pallet":"' .. (60000 + t) .. '","Barcode":"' .. barcode .. '","ClienteDepositante":"MODA","Posizione":"BP' ..
    t .. '","NDdt":"B1","DataDdt":"01/05/2025"}'
  return wrk.format("POST", "/InColli/ClassP/InputCollo",
    {["Content-Type"] = "application/json", ["Accept"] = "application/json"}, body)
end
